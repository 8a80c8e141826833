// The language of a window program's interface. Chinese is the default whatever the locale
// (operators rely on the texts they know); English is chosen explicitly, with --lang en or
// the per-user value Language=en. Only what the window shows is translated: commands, file
// contents and stored values are the same bytes in both languages.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <optional>
#include <string>

namespace cmdline {

enum class InterfaceLanguage { kChinese, kEnglish };

// "zh" or "en" (any case); nullopt for anything else.
std::optional<InterfaceLanguage> ParseLanguage(const QString& text);

// --lang when given, else the per-user value when it names a language, else Chinese.
InterfaceLanguage ChooseLanguage(std::optional<InterfaceLanguage> option,
                                 const std::optional<std::string>& stored);

// Loads the program's English translation (":/i18n/<program>_en.qm") into translator and
// installs it for English; nothing for Chinese. False when the translation cannot be loaded.
bool InstallTranslation(const QString& program, InterfaceLanguage language,
                        QTranslator& translator);

}  // namespace cmdline
