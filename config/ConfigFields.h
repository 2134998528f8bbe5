#pragma once
// The named fields of the settings block: where each lies, the values it may
// hold and its factory default. One table for the program (its defaults) and
// for the tools that read or set the settings file by field name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/SystemConfig.h"

struct ConfigField {
  const char* name;    // as the program names it: "m_RecordMode"
  std::size_t offset;  // of its first element in the block
  int width;           // bytes of one element: 4 (int32) or 1 (byte); 1 for a text
  int count;           // elements (1 unless an array); a text: bytes of the field
  bool text;           // a NUL-terminated text
  bool hex;            // bits rather than a number: shown in hex
  bool mended;         // loaded out of range (an erased flash), an element takes its default
  int64_t min, max;    // of each element; a text: max is its most characters
  int64_t def;         // factory default of each element (a text: empty)
  const char* meaning;
  const char* characters = nullptr;  // a text's only characters; null: any printable UTF-8
};

// Every named field, in block order (the reserved gaps are not named).
const ConfigField* ConfigFields(std::size_t* count);
// The field called `name`, or null.
const ConfigField* FindConfigField(const std::string& name);

// Element `index` of a number field; its range test.
int64_t ConfigFieldValue(const SystemConfigData& d, const ConfigField& f, int index);
void SetConfigFieldValue(SystemConfigData* d, const ConfigField& f, int index, int64_t value);
inline bool ConfigValueInRange(const ConfigField& f, int64_t v) { return v >= f.min && v <= f.max; }

// A text field's characters (up to its NUL or its end).
std::string ConfigFieldText(const SystemConfigData& d, const ConfigField& f);
// Bytes of the UTF-8 character at s (at most n bytes there), or 0 when it is
// not a whole, printable character.
std::size_t Utf8CharBytes(const unsigned char* s, std::size_t n);
// Characters of a UTF-8 text (bytes that do not start a character are not counted).
std::size_t ConfigTextLength(const std::string& text);
// Puts a text into its field, the rest of the field zero; false (nothing
// changed) when it is longer than the field allows (its NUL included), is
// not printable UTF-8 or holds a character the field does not take.
bool SetConfigFieldText(SystemConfigData* d, const ConfigField& f, const std::string& text);

// The factory defaults: every byte 0, then each field's default.
void ConfigDefaults(SystemConfigData* d);
