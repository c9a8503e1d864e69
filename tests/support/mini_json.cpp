// A small recursive-descent JSON reader for test data.
#include "mini_json.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
// Reads JSON text in one pass: value() looks at the next character, fills the node it is given and
// calls itself for nested members and items. All methods share the position `at`, which moves only
// forward, and return false on failure, which each caller passes straight up. The text is held by
// reference, so it must outlive the parser.
struct Parser {
    const std::string& s;
    size_t at = 0;
    std::string error;

    void skipSpace() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
    }
    bool fail(const char* why) {
        // The first message is kept, and the offset is where `at` stood when it was recorded.
        if (error.empty()) error = std::string(why) + " at offset " + std::to_string(at);
        return false;
    }
    bool literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (s.compare(at, n, word) != 0) return fail("unexpected word");
        at += n;
        return true;
    }
    bool string(std::string& out) {
        if (s[at] != '"') return fail("string expected");
        for (++at; at < s.size() && s[at] != '"'; ++at) {
            char c = s[at];
            // Stepping onto the escaped character here keeps an escaped quote from ending the
            // loop: "a\"b" gives a"b.
            if (c == '\\' && ++at < s.size()) {
                char e = s[at];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;   // \" \\ \/ stay as they are
            }
            out += c;
        }
        if (at >= s.size()) return fail("unterminated string");
        ++at;
        return true;
    }
    bool value(JsonValue& v) {
        skipSpace();
        if (at >= s.size()) return fail("value expected");
        char c = s[at];
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++at;
            skipSpace();
            // The empty object is handled first because the loop insists on a key; for the same
            // reason a comma before the closing brace fails with "string expected".
            if (at < s.size() && s[at] == '}') return ++at, true;
            for (;;) {
                skipSpace();
                std::string key;
                if (!string(key)) return false;
                skipSpace();
                if (at >= s.size() || s[at] != ':') return fail("':' expected");
                ++at;
                if (!value(v.members[key])) return false;
                skipSpace();
                if (at < s.size() && s[at] == ',') { ++at; continue; }
                if (at < s.size() && s[at] == '}') return ++at, true;
                return fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++at;
            skipSpace();
            if (at < s.size() && s[at] == ']') return ++at, true;
            for (;;) {
                // The item is added first and parsed in place; nested arrays grow their own
                // vectors, so this reference stays valid.
                v.items.emplace_back();
                if (!value(v.items.back())) return false;
                skipSpace();
                if (at < s.size() && s[at] == ',') { ++at; continue; }
                if (at < s.size() && s[at] == ']') return ++at, true;
                return fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return literal("null");
        char* end = nullptr;
        v.kind = JsonValue::Kind::Number;
        v.number = std::strtod(s.c_str() + at, &end);
        // Characters that start no other kind of value also end up here, since strtod then
        // consumes nothing.
        if (end == s.c_str() + at) return fail("number expected");
        at = size_t(end - s.c_str());
        return true;
    }
};

const JsonValue kNull;
}

// A missing key yields the shared kNull, which has no members itself, so chained lookups such as
// v["a"]["b"] need no checks in between.
const JsonValue& JsonValue::operator[](const std::string& key) const {
    auto it = members.find(key);
    return it == members.end() ? kNull : it->second;
}

bool test_ParseJson(const std::string& text, JsonValue& out, std::string* error) {
    Parser p{text, 0, {}};
    // Clears what an earlier parse left; after a failure `out` may hold the part read so far.
    out = JsonValue{};
    bool ok = p.value(out);
    p.skipSpace();
    // Only white space may follow the value: "1 2" stops at offset 2 of 3 and fails.
    if (ok && p.at != text.size()) ok = p.fail("text after the value");
    if (!ok && error) *error = p.error;
    return ok;
}

bool test_ReadJsonFile(const std::string& path, JsonValue& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // An empty file arrives as empty text and fails with "value expected at offset 0".
    return test_ParseJson(text.str(), out, error);
}
