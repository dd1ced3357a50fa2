/*
 * Loads Qt's own Spanish translation and installs it on the running application, returning the
 * translator or null.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

QTranslator* LoadQtTranslations() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  // When loading fails, the unique_ptr deletes the translator and nothing is installed.
  if (!translator->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  translator->setParent(app);  // the application owns it from here
  QCoreApplication::installTranslator(translator.get());
  // The translator is released only after setParent, so the application alone deletes it.
  return translator.release();
}
