#pragma once

// What the game data's XML files share: parsing a whole file's text with TinyXML, reading numeric
// attributes the way every one of these files counts them (missing or unreadable gives 0), and the
// place on disk where the houses and spawns writers put their files. Any thread; no shared state.
// Include only in the loaders' .cpp files: it pulls in TinyXML.
#include <framework/stdext/types.h>
#include <string>
#include <tinyxml.h>

namespace xmlfiles {

// TinyXML recurses once per element level while parsing and freeing, so a file nested deeper than
// this fails as a parse error instead of exhausting the stack.
constexpr int kMaxDepth = 256;
constexpr const char* kTooDeep = "elements nested too deeply";

// How deep the elements of the text nest (comments, character data and declarations passed over), as
// the parser reads it: as UTF-8 (`utf8`, the text being well formed) or byte by byte.
int depthOf(const std::string& text, bool utf8);
// Parses the text into the document (text that is not UTF-8 byte by byte, whatever it declares); false
// with TinyXML's error text (or kTooDeep) in `error`.
bool parse(TiXmlDocument& doc, const std::string& text, std::string& error);

// The attribute's text, "" when missing.
std::string text(const TiXmlElement* element, const char* name);
// The same, past any zero byte a character reference put into it ("&#x00;"), as the writers keep one.
std::string wholeText(const TiXmlElement* element, const char* name);
// Whole decimal numbers in range; anything else (missing, "12abc", "", out of range) reads false.
bool readInt(const TiXmlElement* element, const char* name, int& out);
int toInt(const TiXmlElement* element, const char* name);
uint32 toUInt32(const TiXmlElement* element, const char* name);
void setInt(TiXmlElement* element, const char* name, int64 value);

// "data" followed by the name, relative to the working directory: where the data writers have always
// put their files ("/world/houses.xml" is "data/world/houses.xml"). The names come from map files and
// scripts, so one with a ".." segment or a zero byte, or one that would not name a file inside the
// "data" folder, throws stdext::exception.
std::string dataFilePath(const std::string& name);
// Writes the document to that path; throws with `what` ("failed to save houses XML %s: %s" and the
// like, given the name and the reason) when the file cannot be written.
void saveDocument(const TiXmlDocument& doc, const std::string& name, const char* what);

} // namespace xmlfiles
