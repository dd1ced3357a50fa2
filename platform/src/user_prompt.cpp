/*
 * Routes message boxes, beeps and popup menus through one replaceable handler, set with
 * SetUserPromptHandler. MessageBox, MessageBeep and TrackPopupMenu each pack their arguments into
 * a UserPrompt and pass it to the handler, or to DefaultUserPrompt when none is set. The default
 * shows Qt dialogs when a real display exists and otherwise answers without user input, so callers
 * always get a result.
 */
#include "platform/user_prompt.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>

#include <cstdio>

#include "platform/cp1252.h"

namespace platform {
namespace {

UserPromptHandler& Handler() {
  static UserPromptHandler handler;
  return handler;
}

QString Q(const std::string& cp1252) {
  return QString::fromStdString(Cp1252ToUtf8(cp1252));
}

// Gives the answer used without a display: MB_YESNO with MB_DEFBUTTON2 gives IDNO, MB_RETRYCANCEL
// gives IDRETRY, and any other button set gives IDOK.
int DefaultButton(unsigned flags) {
  bool second = (flags & MB_DEFBUTTON2) != 0;
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return second ? IDCANCEL : IDOK;
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return second ? IDNO : IDYES;
    case MB_RETRYCANCEL:
      return second ? IDCANCEL : IDRETRY;
    default:
      return IDOK;
  }
}

int ShowBox(const UserPrompt& p) {
  QMessageBox box;
  box.setWindowTitle(Q(p.caption));
  box.setText(Q(p.text));
  // The flags follow the Windows MessageBox layout: the low four bits pick the buttons and the
  // next four the icon; an unknown icon value shows none.
  switch (p.flags & 0xF0) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Choice> choices;
  switch (p.flags & 0xF) {
    case MB_OKCANCEL:
      choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_YESNOCANCEL:
      choices = {
          {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_RETRYCANCEL:
      choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      choices = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons buttons;
  for (const auto& c : choices)
    buttons |= c.button;
  box.setStandardButtons(buttons);
  int def = DefaultButton(p.flags);
  for (const auto& c : choices) {
    if (c.id == def) box.setDefaultButton(c.button);
  }
  if (p.flags & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  // exec returns the clicked standard button, which is mapped back to its Windows id.
  auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const auto& c : choices) {
    if (c.button == clicked) return c.id;
  }
  // Closed without a button: Windows answers Cancel where there is one, else the only button.
  return (p.flags & 0xF) == MB_YESNO ? IDNO : (p.flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
}

unsigned ShowMenu(const UserPrompt& p) {
  QMenu menu;
  for (const auto& item : p.items) {
    // An item with empty text becomes a separator and cannot be chosen.
    if (item.text.empty()) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(Q(item.text));
    action->setEnabled(item.enabled);
    action->setData(item.id);
  }
  QPoint at = QCursor::pos();
  // Bit 1 asks for right alignment: the menu opens shifted left by its width, so its right edge
  // sits at the cursor.
  if (p.flags & 1) at.rx() -= menu.sizeHint().width();
  QAction* chosen = menu.exec(at);
  return chosen ? chosen->data().toUInt() : 0;
}

}  // namespace

bool HasDisplay() {
  // Widgets need a QApplication, not just a core or GUI application, and the offscreen and minimal
  // platforms have no screen a user could see.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  const QString name = QGuiApplication::platformName();
  return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

int DefaultUserPrompt(const UserPrompt& p) {
  switch (p.kind) {
    case UserPrompt::Kind::kMessageBox:
      if (HasDisplay()) return ShowBox(p);
      std::fprintf(stderr, "MessageBox [%s]: %s\n", Cp1252ToUtf8(p.caption).c_str(),
                   Cp1252ToUtf8(p.text).c_str());
      // Without a display the text goes to stderr and the box answers with its default button, so
      // code waiting on a reply still proceeds.
      return DefaultButton(p.flags);
    case UserPrompt::Kind::kBeep:
      if (HasDisplay()) QApplication::beep();
      return 0;
    case UserPrompt::Kind::kMenu:
      return HasDisplay() ? static_cast<int>(ShowMenu(p)) : 0;
  }
  return 0;
}

// Returns the handler it replaced so a caller can put it back; installing an empty handler brings
// back DefaultUserPrompt.
UserPromptHandler SetUserPromptHandler(UserPromptHandler handler) {
  UserPromptHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

namespace {
int Ask(const UserPrompt& p) {
  return Handler() ? Handler()(p) : DefaultUserPrompt(p);
}
}  // namespace

int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned flags) {
  UserPrompt p;
  p.kind = UserPrompt::Kind::kMessageBox;
  p.owner = owner;
  p.text = text;
  p.caption = caption;
  p.flags = flags;
  return Ask(p);
}

void MessageBeep(unsigned type) {
  UserPrompt p;
  p.kind = UserPrompt::Kind::kBeep;
  p.flags = type;
  Ask(p);
}

unsigned TrackPopupMenu(HWND owner, const std::vector<MenuItem>& items, bool rightAlign) {
  UserPrompt p;
  p.kind = UserPrompt::Kind::kMenu;
  p.owner = owner;
  p.items = items;
  // Right alignment travels as bit 1 in flags, which ShowMenu reads.
  p.flags = rightAlign ? 1u : 0u;
  return static_cast<unsigned>(Ask(p));
}

}  // namespace platform
