#pragma once
// Qt's own texts in Spanish: the standard buttons of message boxes read "Sí", "No", "Cancelar"
// whatever the desktop's language.

class QTranslator;

// Installs Qt's Spanish translation on the running application, which owns it from then on.
// The translator, or null (nothing installed) without an application or when the translation
// file is not there.
QTranslator* LoadQtTranslations();
