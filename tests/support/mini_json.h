// A small JSON reader for test data (manifests of expected results): objects, arrays, strings,
// numbers, true, false and null; no escapes beyond the common ones.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // the member of an object (a null value when it is missing)
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    size_t size() const { return kind == Kind::Array ? items.size() : members.size(); }
    bool has(const std::string& key) const { return members.count(key) != 0; }
};

// parses the text; false (with *error set) when it is not JSON
bool test_ParseJson(const std::string& text, JsonValue& out, std::string* error = nullptr);
// reads and parses a file
bool test_ReadJsonFile(const std::string& path, JsonValue& out, std::string* error = nullptr);
