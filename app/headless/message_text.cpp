#include "app/headless/message_text.h"

#include <vector>

namespace {

/// The length of the UTF-8 sequence at the start of `text` if it encodes a character that
/// shows as itself, else 0: not a control character (C0, DEL, C1), not invisible or
/// reordering text (zero-width and bidirectional marks, the byte-order mark, line and
/// paragraph separators), and no malformed, overlong or surrogate sequence.
std::size_t visibleCharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7f) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
    code = code << 6 | (byte(i) & 0x3fu);
  }
  const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  if (code < 0xa0 || code == 0xad || (code >= 0x200b && code <= 0x200f) || (code >= 0x2028 && code <= 0x202e) ||
      (code >= 0x2060 && code <= 0x206f) || code == 0xfeff) {
    return 0;
  }
  return length;
}

/// One piece of a text as a message shows it: a character, or the escape of a byte.
struct ShownPiece {
  std::string text;
  std::size_t width;  // characters it takes
  bool separator;     // a / or a \, between folders
};

/// `text` in pieces; `escaped` says whether anything needed an escape, in which case
/// backslashes and apostrophes are escaped too.
std::vector<ShownPiece> shownPieces(std::string_view text, bool& escaped) {
  escaped = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = visibleCharacterLength(text.substr(at));
    if (length == 0) {
      escaped = true;
      break;
    }
    at += length;
  }
  std::vector<ShownPiece> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (const std::size_t length = visibleCharacterLength(text.substr(at)); length > 0) {
      const bool separator = c == '/' || c == '\\';
      if (escaped && (c == '\\' || c == '\'')) {
        pieces.push_back({std::string{'\\', c}, 2, separator});
      } else {
        pieces.push_back({std::string(text.substr(at, length)), 1, separator});
      }
      at += length;
    } else {
      constexpr char digits[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      pieces.push_back({std::string{'\\', 'x', digits[byte >> 4], digits[byte & 15u]}, 4, false});
      ++at;
    }
  }
  return pieces;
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

std::string quoted(const std::string& shown, bool escaped) { return (escaped ? "$'" : "'") + shown + "'"; }

}  // namespace

std::string quoteForMessage(std::string_view text) {
  bool escaped = false;
  const std::vector<ShownPiece> pieces = shownPieces(text, escaped);
  return quoted(shortenedText(pieces), escaped);
}

std::string quotePathForMessage(std::string_view path) {
  bool escaped = false;
  const std::vector<ShownPiece> pieces = shownPieces(path, escaped);
  return quoted(shortenedPath(pieces), escaped);
}

std::string pathForLocation(std::string_view path) {
  bool escaped = false;
  const std::vector<ShownPiece> pieces = shownPieces(path, escaped);
  const std::string shown = joined(pieces, 0, pieces.size());
  return escaped ? quoted(shown, true) : shown;
}
