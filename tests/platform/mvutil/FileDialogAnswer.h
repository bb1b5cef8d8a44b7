// Answers the utility module's real file chooser in a test: once the chooser
// is shown modally, `answer` is run on it. A message box the chooser raises
// instead of accepting is noted and dismissed and the chooser then
// cancelled, so that a chooser that refuses fails the test instead of
// hanging it.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>

namespace mvutil::testing {

class TFileDialogAnswer {
 public:
  explicit TFileDialogAnswer(std::function<void(QFileDialog&)> answer)
      : Answer_(std::move(answer)) {
    // Two timers: a timer does not fire again while its own handler runs,
    // and a refusing chooser shows its message box from inside the answer.
    QObject::connect(&Answerer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || Answered) return;
      Answered = true;
      Answer_(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    QObject::connect(&Dismisser_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Refusals << box->text();
        box->reject();
      }
    });
    Answerer_.start(kPollMs);
    Dismisser_.start(kPollMs);
  }

  bool Answered = false;
  QStringList Refusals;  // texts of the message boxes the chooser showed

 private:
  static constexpr int kPollMs = 20;
  std::function<void(QFileDialog&)> Answer_;
  QTimer Answerer_;
  QTimer Dismisser_;
};

}  // namespace mvutil::testing
