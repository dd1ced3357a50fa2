/*
 * Installs a prompt handler in SetUp that records each UserPrompt in `prompts` and answers IDOK,
 * and restores the previous handler in TearDown. The helpers find a dialog's controls by an object
 * name equal to the decimal id, then click them, type into them or read their text. Count, Beeps
 * and Boxes tally the prompts recorded since SetUp.
 */
#pragma once
// What the RUT dialog tests share: prompts answered and recorded, clicks and keys on a dialog's
// controls by id, and screenshots into the build tree.

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/user_prompt.h"
#include "rut_entry.h"

class RutDialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetUserPromptHandler([this](const platform::UserPrompt& p) {
      prompts.push_back(p);
      return platform::IDOK;
    });
  }
  void TearDown() override { platform::SetUserPromptHandler(previous_); }

  static QWidget* Control(const ui::CRutEntry& dlg, int id) {
    QWidget* w = dlg.Widget()->findChild<QWidget*>(QString::number(id));
    // EXPECT rather than ASSERT: a missing control is reported and a null pointer is returned to
    // the caller.
    EXPECT_NE(w, nullptr) << "no control " << id;
    return w;
  }
  static void Click(const ui::CRutEntry& dlg, int id) {
    QTest::mouseClick(Control(dlg, id), Qt::LeftButton);
  }
  static void Type(const ui::CRutEntry& dlg, int id, const char* text) {
    QTest::keyClicks(Control(dlg, id), QString::fromUtf8(text));
  }
  // The control's text in UTF-8.
  static std::string Text(const ui::CRutEntry& dlg, int id) {
    QWidget* w = Control(dlg, id);
    // The "text" property serves labels and line edits alike; a control without it yields an empty
    // string.
    QVariant text = w->property("text");
    return text.toString().toStdString();
  }

  int Count(platform::UserPrompt::Kind kind) const {
    int n = 0;
    for (const auto& p : prompts)
      n += p.kind == kind ? 1 : 0;
    return n;
  }
  int Beeps() const { return Count(platform::UserPrompt::Kind::kBeep); }
  int Boxes() const { return Count(platform::UserPrompt::Kind::kMessageBox); }

  static void SaveScreenshot(const ui::CRutEntry& dlg, const char* name) {
    // The directory is created first so that saving does not fail for want of it.
    std::filesystem::create_directories(DEDAL_SCREENSHOT_DIR);
    const std::string path = std::string(DEDAL_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(dlg.Widget()->grab().save(QString::fromStdString(path))) << path;
  }

  std::vector<platform::UserPrompt> prompts;

 private:
  platform::UserPromptHandler previous_;
};
