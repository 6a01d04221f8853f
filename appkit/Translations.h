#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

namespace tollvane::appkit
{
// The kit writes every user-facing text in English; the English text is also the key under
// which `translate` finds the user's language. A text with variable parts carries
// placeholders ("{version}") that `fillPlaceholders` fills after translation, so a
// translation may put them anywhere in its sentence.

struct TranslationEntry
{
    const char* english;    // the key, UTF-8
    const char* translated; // UTF-8
};

struct TranslationRow
{
    const char* code; // two lower-case letters
    std::span<const TranslationEntry> entries;
};

// Twelve rows: "en" (no entries), then de, uk, ru, cs, es, fr, it, pl, pt, ro and tr, each
// with one entry per kit text, in the same order.
extern const std::array<TranslationRow, 12> translationTable;

// The language code used in place of the system's when not empty, exactly as given (no row
// for it means English). Meant to be set, if at all, before the first text is built; read
// and written behind a lock, so any thread may call either.
juce::String languageOverride();
void setLanguageOverride (const juce::String& code);

// The row code for a system language text: trimmed, cut before the first '-', then before
// the first '_', lower-cased; "en" when no row has exactly that code ("de-DE" and "DE" give
// "de", "zh-Hans" gives "en").
juce::String languageCodeFor (const juce::String& systemLanguage);

// The code of the system's language, decided on first use and kept for the process.
juce::String systemLanguageCode();

// The text of `english` in the user's language (the override, else the system's), or the
// English text itself when the language or this exact text (byte for byte) has no entry.
// Null counts as the empty text. Any thread.
juce::String translate (const char* english);

struct Placeholder
{
    std::string_view key; // without braces, UTF-8
    juce::String value;
};

// Replaces every "{key}" that a pair names by the value of the last such pair; a brace
// whose placeholder has no closing brace or no pair is copied as it stands.
juce::String fillPlaceholders (const juce::String& text, std::span<const Placeholder> pairs);
juce::String fillPlaceholders (const juce::String& text, std::initializer_list<Placeholder> pairs);
} // namespace tollvane::appkit
