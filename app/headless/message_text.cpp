#include "app/headless/message_text.h"

#include <vector>

namespace {

/// The code point of the well-formed UTF-8 sequence of `length` bytes at the start of `text`.
char32_t codeOf(std::string_view text, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1fu : length == 3 ? lead & 0x0fu : lead & 0x07u;
  for (std::size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3fu);
  return code;
}

/// The length of the well-formed UTF-8 sequence at the start of `text`, shown or not, or 0.
std::size_t characterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0u) != 0x80u) return 0;
  }
  const char32_t code = codeOf(text, length);
  const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

/// The length of the UTF-8 sequence at the start of `text` if it encodes a character that
/// shows as itself, else 0: not a control character (C0, DEL, C1), not invisible or
/// reordering text (zero-width and bidirectional marks, the byte-order mark, line and
/// paragraph separators), and no malformed, overlong or surrogate sequence.
std::size_t visibleCharacterLength(std::string_view text) {
  const std::size_t length = characterLength(text);
  if (length == 0) return 0;
  const char32_t code = codeOf(text, length);
  if ((code < 0x20 || (code >= 0x7f && code < 0xa0)) || code == 0xad || (code >= 0x200b && code <= 0x200f) ||
      (code >= 0x2028 && code <= 0x202e) || (code >= 0x2060 && code <= 0x206f) || code == 0xfeff) {
    return 0;
  }
  return length;
}

/// One piece of a text as a message shows it: a character, or the name of one.
struct ShownPiece {
  std::string text;
  std::size_t width;  // characters it takes
  bool separator;     // a / or a \, between folders
};

/// The name a message gives the character `code`, which cannot be shown as itself: the
/// control characters' short names, which editors and terminals of every system use, and
/// U+ and the code point's hex digits, four at least, for the rest.
std::string characterName(char32_t code) {
  struct Named {
    char32_t code;
    const char* name;
  };
  constexpr Named named[] = {{0x00, "NUL"}, {0x09, "TAB"}, {0x0a, "LF"},   {0x0d, "CR"},
                             {0x1b, "ESC"}, {0x7f, "DEL"}, {0xfeff, "BOM"}};
  for (const Named& n : named) {
    if (n.code == code) return n.name;
  }
  constexpr char digits[] = "0123456789ABCDEF";
  std::string name = "U+";
  for (int shift = code > 0xffff ? 20 : 12; shift >= 0; shift -= 4) name += digits[code >> shift & 15u];
  return name;
}

/// `text` in pieces: each character that shows as itself as it is, and each that does not
/// by its name in angle brackets (<CR>, <TAB>, <U+200E>), a byte that is no UTF-8 as <byte
/// 0xe9>. A < of the text is named too (<U+003C>), so that every < shown starts a name and
/// the form stays unambiguous.
std::vector<ShownPiece> shownPieces(std::string_view text) {
  std::vector<ShownPiece> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t shown = c == '<' ? 0 : visibleCharacterLength(text.substr(at));
    if (shown > 0) {
      pieces.push_back({std::string(text.substr(at, shown)), 1, c == '/' || c == '\\'});
      at += shown;
      continue;
    }
    std::string name;
    if (const std::size_t length = characterLength(text.substr(at)); length > 0) {
      name.append("<").append(characterName(codeOf(text.substr(at), length))).append(">");
      at += length;
    } else {
      constexpr char digits[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      name = std::string("<byte 0x") + digits[byte >> 4] + digits[byte & 15u] + ">";
      ++at;
    }
    pieces.push_back({name, name.size(), false});
  }
  return pieces;
}

/// Whether any piece is a name.
bool namesAny(const std::vector<ShownPiece>& pieces) {
  for (const ShownPiece& piece : pieces) {
    if (piece.text.size() > 1 && piece.text[0] == '<') return true;
  }
  return false;
}

std::size_t widthOf(const std::vector<ShownPiece>& pieces, std::size_t first, std::size_t last) {
  std::size_t width = 0;
  for (std::size_t i = first; i < last; ++i) width += pieces[i].width;
  return width;
}

std::string joined(const std::vector<ShownPiece>& pieces, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i < last; ++i) out += pieces[i].text;
  return out;
}

constexpr std::string_view ellipsis = "\xe2\x80\xa6";  // …

/// The pieces, their middle given up to "…" when they are wider than messageTextLimit: two
/// thirds of the room for the start, the rest for the end.
std::string shortenedText(const std::vector<ShownPiece>& pieces) {
  if (widthOf(pieces, 0, pieces.size()) <= messageTextLimit) return joined(pieces, 0, pieces.size());
  const std::size_t room = messageTextLimit - 1;
  std::size_t head = 0;
  for (std::size_t width = 0; head < pieces.size() && width + pieces[head].width <= room * 2 / 3; ++head) {
    width += pieces[head].width;
  }
  std::size_t tail = pieces.size();
  for (std::size_t width = widthOf(pieces, 0, head); tail > head && width + pieces[tail - 1].width <= room; --tail) {
    width += pieces[tail - 1].width;
  }
  return joined(pieces, 0, head) + std::string(ellipsis) + joined(pieces, tail, pieces.size());
}

/// The pieces of a path, shortened between its first folder and as many of its last as fit
/// with the file's name, which is kept whole however long it is.
std::string shortenedPath(const std::vector<ShownPiece>& pieces) {
  const std::size_t count = pieces.size();
  if (widthOf(pieces, 0, count) <= messageTextLimit) return joined(pieces, 0, count);
  // The head: the first folder's name with the separators around it ("C:\", "/home/", "\\server\").
  std::size_t head = 0;
  while (head < count && pieces[head].separator) ++head;
  while (head < count && !pieces[head].separator) ++head;
  while (head < count && pieces[head].separator) ++head;
  // The tail starts at a separator: the longest that fits, or at least the file's name.
  std::size_t tail = count;
  for (std::size_t at = count; at-- > head;) {
    if (!pieces[at].separator) continue;
    const bool fits = widthOf(pieces, 0, head) + 1 + widthOf(pieces, at, count) <= messageTextLimit;
    if (!fits && tail != count) break;
    tail = at;
    if (!fits) break;
  }
  if (tail == count) return shortenedText(pieces);  // no folder to give up
  return joined(pieces, 0, head) + std::string(ellipsis) + joined(pieces, tail, count);
}

std::string quoted(const std::string& shown) { return "'" + shown + "'"; }

}  // namespace

std::string quoteForMessage(std::string_view text) { return quoted(shortenedText(shownPieces(text))); }

std::string quotePathForMessage(std::string_view path) { return quoted(shortenedPath(shownPieces(path))); }

std::string pathForLocation(std::string_view path) {
  const std::vector<ShownPiece> pieces = shownPieces(path);
  const std::string shown = joined(pieces, 0, pieces.size());
  return namesAny(pieces) ? quoted(shown) : shown;
}
