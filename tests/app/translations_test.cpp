// Qt's Spanish translation: the standard buttons of a message box speak Spanish once it is
// loaded, and stop when it is taken away.

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include "translations.h"

namespace {

QString ButtonText(QMessageBox::StandardButton which) {
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                         QMessageBox::Ok);
  return box.button(which)->text().remove(QLatin1Char('&'));
}

TEST(Translations, MessageBoxButtonsSpeakSpanish) {
  QTranslator* translator = LoadQtTranslations();
  ASSERT_NE(translator, nullptr) << "Qt's Spanish translation (qt6-translations-l10n) is missing";
  EXPECT_EQ(translator->parent(), QCoreApplication::instance());
  EXPECT_EQ(ButtonText(QMessageBox::Yes), QStringLiteral("S\u00ed"));
  EXPECT_EQ(ButtonText(QMessageBox::No), QStringLiteral("No"));
  EXPECT_EQ(ButtonText(QMessageBox::Cancel), QStringLiteral("Cancelar"));
  EXPECT_EQ(ButtonText(QMessageBox::Ok), QStringLiteral("Aceptar"));
  QCoreApplication::removeTranslator(translator);
  EXPECT_EQ(ButtonText(QMessageBox::Yes), QStringLiteral("Yes"));
}

}  // namespace
