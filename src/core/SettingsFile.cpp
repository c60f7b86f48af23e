/*
 * Reads and changes an INI file one value at a time. A read loads the whole file into lines,
 * tracks which section it is in and stops at the first matching entry. A write loads the lines the
 * same way, replaces or inserts an entry and hands the whole text to the atomic writer. Nothing is
 * cached between calls, so the path is the only state an object holds and no order of calls is
 * needed. The integer and boolean forms are thin layers over the text ones.
 */
#include "core/SettingsFile.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace orvanta::core {
namespace fs = std::filesystem;

namespace {

// While unreadable is set, lines stays empty: reads then find nothing and saveAtomically refuses
// to write.
struct IniText {
    // A file that is there but cannot be read as text (a folder, no permission, binary data,
    // UTF-16) is never written over: its owner may want it back.
    bool unreadable = false;
    std::string bom;
    std::string newline = "\n";
    std::vector<std::string> lines; // without their line ends
};

std::string trim(const std::string& s) {
    const char* ws = " \t";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Folds only A to Z, byte by byte and without the locale, so the bytes of non-ASCII UTF-8 letters
// must match exactly.
bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

IniText load(const fs::path& file) {
    IniText ini;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status))
        return ini; // no file yet: the first write makes it
    std::string text;
    try {
        std::ifstream in;
        in.exceptions(std::ios::badbit);
        if (fs::is_regular_file(status))
            in.open(file, std::ios::binary);
        if (!in.is_open()) {
            ini.unreadable = true;
            return ini;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        // a read error (a folder, a device, a failing disk) is an unreadable file, not a crash
        ini.unreadable = true;
        return ini;
    }
    // Text has no NUL bytes; UTF-16 has one in every other byte, binary data has them too.
    if (text.find('\0') != std::string::npos) {
        ini.unreadable = true;
        return ini;
    }
    // The mark is taken off so that a header on the first line still begins with '[' for
    // sectionOf; saving puts it back.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        ini.bom = text.substr(0, 3);
        text.erase(0, 3);
    }
    // A single CRLF anywhere makes CRLF the line end for the whole file when it is saved.
    if (text.find("\r\n") != std::string::npos)
        ini.newline = "\r\n";
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            ini.lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        ini.lines.push_back(line);
    return ini;
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<std::string> sectionOf(const std::string& line) {
    // Text after the closing bracket is ignored: "[ Main ] x" gives "Main".
    std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[') {
        size_t close = t.find(']');
        if (close != std::string::npos)
            return trim(t.substr(1, close - 1));
    }
    return std::nullopt;
}

// Splits a "key=value" line; comment lines and lines without '=' give nothing.
bool splitEntry(const std::string& line, std::string& key, std::string& value) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return false;
    // The first '=' splits the line, so a value may hold more of them: "a=b=c" gives key "a" and
    // value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    // A value in matching quotes is read without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return !key.empty();
}

void saveAtomically(const fs::path& file, const IniText& ini) {
    if (ini.unreadable)
        throw SettingsWriteError(file.string() +
                                 " cannot be read as a settings file; it is left as it is");
    std::string text = ini.bom;
    for (const std::string& line : ini.lines)
        text += line + ini.newline;
    std::string error;
    if (!platform::writeFileAtomically(file, text, error))
        throw SettingsWriteError("cannot write " + file.string() + ": " + error);
}

} // namespace

std::optional<int> parseSettingsInteger(const std::string& text) {
    std::string t = trim(text);
    if (t.empty())
        return std::nullopt;
    const char* begin = t.data();
    const char* end = t.data() + t.size();
    // from_chars accepts a minus sign but no plus, so a plus is stepped over first.
    if (*begin == '+')
        ++begin;
    int value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // Both checks are needed: "2147483648" is out of range for a 32-bit int, while "12px" converts
    // to 12 but stops before the end.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

SettingsFile::SettingsFile(fs::path file) : file_(std::move(file)) {}

// A section that appears twice is searched in both places, and the first matching entry from the
// top wins.
std::optional<std::string> SettingsFile::readValue(const std::string& section,
                                                   const std::string& key) const {
    IniText ini = load(file_);
    bool inSection = false;
    for (const std::string& line : ini.lines) {
        if (auto name = sectionOf(line)) {
            inSection = equalsNoCase(*name, section);
            continue;
        }
        std::string k, v;
        if (inSection && splitEntry(line, k, v) && equalsNoCase(k, key))
            return v;
    }
    return std::nullopt;
}

std::string SettingsFile::readString(const std::string& section, const std::string& key,
                                     const std::string& fallback) const {
    return readValue(section, key).value_or(fallback);
}

int SettingsFile::readInteger(const std::string& section, const std::string& key,
                              int fallback) const {
    if (auto v = readValue(section, key))
        return parseSettingsInteger(*v).value_or(fallback);
    return fallback;
}

// The fallback goes through as 1 or 0, so text such as "true", which is no integer, gives the
// fallback.
bool SettingsFile::readBool(const std::string& section, const std::string& key,
                            bool fallback) const {
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

void SettingsFile::writeString(const std::string& section, const std::string& key,
                               const std::string& value) {
    // Checked before the file is touched: a line break would add lines, '=' in the key would move
    // the split, and ']' in the section would end its name early.
    if (section.empty() || key.empty() || key.find('=') != std::string::npos ||
        section.find(']') != std::string::npos ||
        (key + value + section).find_first_of("\r\n") != std::string::npos)
        throw SettingsWriteError("a settings name or value cannot hold that text");

    IniText ini = load(file_);
    const std::string entry = key + "=" + value;
    bool inSection = false;
    std::optional<size_t> insertAt; // after the last entry of the section
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        if (auto name = sectionOf(ini.lines[i])) {
            // Only the first section of this name is searched. An entry added there comes before
            // any later duplicate, so readValue finds the new one.
            if (inSection)
                break;
            inSection = equalsNoCase(*name, section);
            if (inSection)
                insertAt = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        std::string k, v;
        if (splitEntry(ini.lines[i], k, v)) {
            if (equalsNoCase(k, key)) {
                ini.lines[i] = k + "=" + value; // keep the key's own spelling
                saveAtomically(file_, ini);
                return;
            }
            // Moves past each entry but not past blanks or comments: with the header at 0, an
            // entry at 1 and a blank at 2, the new entry goes in at 2 and the blank line stays
            // before the next section.
            insertAt = i + 1;
        }
    }
    if (insertAt) {
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), entry);
    } else {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!ini.lines.empty() && !trim(ini.lines.back()).empty())
            ini.lines.emplace_back();
        ini.lines.push_back("[" + section + "]");
        ini.lines.push_back(entry);
    }
    saveAtomically(file_, ini);
}

void SettingsFile::writeInteger(const std::string& section, const std::string& key, int value) {
    writeString(section, key, std::to_string(value));
}

void SettingsFile::writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

} // namespace orvanta::core
