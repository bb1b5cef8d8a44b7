// Base64 (RFC 4648, standard alphabet, "=" padding) for byte values in the
// tool's JSON and CSV forms.
#pragma once

#include <string>
#include <string_view>

namespace strata::tool {

std::string EncodeBase64(std::string_view bytes);
// False when the text is not padded base64 of the standard alphabet (blanks
// are not allowed); bytes is then unspecified.
bool DecodeBase64(std::string_view text, std::string& bytes);

}  // namespace strata::tool
