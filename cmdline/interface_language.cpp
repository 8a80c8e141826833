/*
 * Maps the --lang option and a stored per-user value to an interface language. When English is
 * chosen, it installs the English translation from the resources; Chinese needs no translation.
 */
#include "cmdline/interface_language.h"

namespace cmdline {

std::optional<InterfaceLanguage> ParseLanguage(const QString& text) {
    if (text.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0)
        return InterfaceLanguage::kChinese;
    if (text.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        return InterfaceLanguage::kEnglish;
    return std::nullopt;
}

InterfaceLanguage ChooseLanguage(std::optional<InterfaceLanguage> option,
                                 const std::optional<std::string>& stored) {
    if (option) return *option;
    if (stored) {
        // A stored value that is neither zh nor en, such as "fr", is ignored, and Chinese follows.
        if (const auto language = ParseLanguage(QString::fromStdString(*stored))) return *language;
    }
    return InterfaceLanguage::kChinese;
}

bool InstallTranslation(const QString& program, InterfaceLanguage language,
                        QTranslator& translator) {
    if (language == InterfaceLanguage::kChinese) return true;
    if (!translator.load(QStringLiteral(":/i18n/%1_en.qm").arg(program))) return false;
    // Qt keeps only a pointer to translator, so the caller must keep it alive while the
    // translation is in use.
    return QCoreApplication::installTranslator(&translator);
}

}  // namespace cmdline
