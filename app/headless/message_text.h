#pragma once

// How the runner shows what a user gave it (a file name, an option's value, a line of a
// pointer script) inside a message: as typed, and short enough to read.

#include <cstddef>
#include <string>
#include <string_view>

/// Characters of a given text a message shows at most, counted as shown (a letter of any
/// script as one, a name as its length); a longer text loses its middle to "…".
inline constexpr std::size_t messageTextLimit = 80;

/// `text` in single quotes, as typed: letters, digits, signs, spaces, backslashes and
/// apostrophes of any script as themselves. What cannot be shown is named in angle
/// brackets: a control character by its short name (<CR>, <TAB>, <NUL>, <LF>, <ESC>,
/// <DEL>), an invisible mark by its code point (<U+200E>; the byte-order mark as <BOM>), a
/// byte that is not UTF-8 as <byte 0xe9>. A < of the text is named too, as <U+003C>, so
/// that every < shown starts a name. Longer than messageTextLimit, its middle gives way to
/// "…".
std::string quoteForMessage(std::string_view text);

/// A file's `path` as quoteForMessage shows it, but shortened between its first folder and
/// its last ones, so that the file's own name is kept whole: 'C:\Users\…\december\stir.input'.
/// Both / and \ separate folders, on every system.
std::string quotePathForMessage(std::string_view path);

/// A file's `path` for the FILE:LINE: prefix that editors and terminals follow: as typed, in
/// full and unquoted; quoted, as quoteForMessage names them, only when it holds what
/// cannot be shown.
std::string pathForLocation(std::string_view path);
