// The PC character set (code page 437) as Unicode, for drawing the text
// screen on a Unicode terminal and for taking typed characters back.
#pragma once

#include <cstdint>

namespace vk {

// The glyph the PC shows for each byte, control bytes included.
extern const char32_t cp437_unicode[256];

// The byte whose glyph is `c`; -1 when code page 437 has no such glyph.
int cp437_from_unicode(char32_t c);

}  // namespace vk
