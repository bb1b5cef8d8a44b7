/*
 * Reads, writes and copies whole BLOB values through a TStrataBlobStream opened on the named
 * field. Any std::exception is shown to the user with a function-name prefix and then rethrown.
 * CopyBlob always writes the Target, so an empty Source empties it, while AppendBlob skips the
 * write for an empty Source.
 */
#include "app/BlobCopy.h"

#include <exception>

#include "components/StrataBlobStream.h"

namespace morvasync {

namespace {

// Runs `body`; an error is shown with `prefix` and raised on unchanged.
template <typename F>
auto ShowingErrors(IUserPrompts& prompts, const char* prefix, F body) {
  try {
    // The wrapper's return type follows body, so GetBlob's string and PutBlob's byte count both
    // pass through unchanged.
    return body();
  } catch (const std::exception& error) {
    prompts.ErrorMsg(std::string(prefix) + error.what());
    // A bare throw rethrows the original exception object, so callers still see its own type after
    // the message is shown.
    throw;
  }
}

}  // namespace

std::string GetBlob(IUserPrompts& prompts, strata::TStrataTable& table,
                    std::string_view field_name) {
  return ShowingErrors(prompts, "GetBlob, ", [&] {
    strata::TStrataBlobStream stream(table.FieldByName(field_name), strata::bmRead);
    return stream.ReadAll();
  });
}

size_t PutBlob(IUserPrompts& prompts, strata::TStrataTable& table, std::string_view field_name,
               std::string_view bytes) {
  return ShowingErrors(prompts, "PutBlob, ", [&] {
    // A write stream empties the value as it opens.
    strata::TStrataBlobStream stream(table.FieldByName(field_name), strata::bmWrite);
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes.size();
  });
}

void CopyBlob(IUserPrompts& prompts, strata::TStrataTable& source, strata::TStrataTable& target,
              std::string_view field_name) {
  PutBlob(prompts, target, field_name, GetBlob(prompts, source, field_name));
}

void AppendBlob(IUserPrompts& prompts, strata::TStrataTable& source, strata::TStrataTable& target,
                std::string_view field_name) {
  const std::string bytes = GetBlob(prompts, source, field_name);
  if (!bytes.empty()) PutBlob(prompts, target, field_name, bytes);
}

}  // namespace morvasync
