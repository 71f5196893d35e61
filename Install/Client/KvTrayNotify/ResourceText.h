// Texts of the program's string table and the filling of their %s slots.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

// The table is chosen by the thread's language: the platform's loader picks it for English (1033),
// Russian (1049) and Spanish (3082); a regional variant of Russian or Spanish reads its language's
// table. Any other thread language gets the English table, so the notifier never shows a table chosen
// by the fallback order of a particular machine.
// An id without text in the table loads as the empty string.
std::wstring LoadResourceText(UINT id);

// The table LoadResourceText reads for a thread language: by its primary language.
LANGID TextTableLanguage(LANGID threadLanguage);

// Fills each %s with the next argument (empty once they run out); arguments beyond the frame's slots
// are ignored. %% gives %, and every other % sequence stays as written: frames come from resources, so
// nothing in them may reach a printf.
std::wstring FormatFrame(std::wstring_view frame, std::initializer_list<std::wstring_view> arguments);
