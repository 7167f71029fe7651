// Text made safe for an HTML page: escaped where it is shown, percent-encoded
// where it is part of a link.
#pragma once

#include <string>

namespace spi::tool {

// & < > " ' as character references: safe as element text and as a quoted
// attribute's value.
std::string HtmlEscaped(const std::string& text);

// A relative link's path from UTF-8 names: every byte but the unreserved
// letters, digits, - . _ ~ and the / between folders as %XX, so that a name
// holding #, %, ? or a space links to the file of that name.
std::string PercentEncoded(const std::string& path);

}  // namespace spi::tool
