#include "cli/json.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Deeper nesting than the tool ever writes is refused rather than recursed.
constexpr int kMaxDepth = 32;

class Reader {
 public:
  explicit Reader(const std::string& text) : m_text(text) {}

  bool Document(JsonValue* out) {
    if (!Value(out, 0)) return false;
    SkipSpace();
    return m_pos == m_text.size() || Fail("text after the value");
  }
  std::string Error() const { return m_error + " at offset " + std::to_string(m_pos); }

 private:
  bool Fail(const char* reason) {
    if (m_error.empty()) m_error = reason;
    return false;
  }
  void SkipSpace() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' ||
                                     m_text[m_pos] == '\r')) {
      ++m_pos;
    }
  }
  bool Take(char c) {
    SkipSpace();
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  bool Word(const char* word) {
    const std::string w(word);
    if (m_text.compare(m_pos, w.size(), w) != 0) return Fail("unknown word");
    m_pos += w.size();
    return true;
  }

  bool Value(JsonValue* out, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    SkipSpace();
    if (m_pos >= m_text.size()) return Fail("missing value");
    const char c = m_text[m_pos];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out->kind = JsonValue::Kind::kString;
      return String(&out->text);
    }
    if (c == 't' || c == 'f') {
      out->kind = JsonValue::Kind::kBool;
      out->boolean = c == 't';
      return Word(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      out->kind = JsonValue::Kind::kNull;
      return Word("null");
    }
    return Number(out);
  }

  bool Object(JsonValue* out, int depth) {
    out->kind = JsonValue::Kind::kObject;
    ++m_pos;
    if (Take('}')) return true;
    do {
      SkipSpace();
      std::pair<std::string, JsonValue> member;
      if (m_pos >= m_text.size() || m_text[m_pos] != '"') return Fail("expected a member name");
      if (!String(&member.first)) return false;
      if (!Take(':')) return Fail("expected ':'");
      if (!Value(&member.second, depth + 1)) return false;
      out->members.push_back(std::move(member));
    } while (Take(','));
    return Take('}') || Fail("expected ',' or '}'");
  }

  bool Array(JsonValue* out, int depth) {
    out->kind = JsonValue::Kind::kArray;
    ++m_pos;
    if (Take(']')) return true;
    do {
      JsonValue item;
      if (!Value(&item, depth + 1)) return false;
      out->items.push_back(std::move(item));
    } while (Take(','));
    return Take(']') || Fail("expected ',' or ']'");
  }

  bool Number(JsonValue* out) {
    const size_t start = m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
    while (m_pos < m_text.size() && std::string("0123456789.eE+-").find(m_text[m_pos]) != std::string::npos) ++m_pos;
    const std::string digits = m_text.substr(start, m_pos - start);
    char* end = nullptr;
    out->kind = JsonValue::Kind::kNumber;
    out->number = std::strtod(digits.c_str(), &end);
    if (digits.empty() || end != digits.c_str() + digits.size()) return Fail("bad number");
    return true;
  }

  // Escapes \uXXXX below 0x80 only: the writer never makes others.
  bool String(std::string* out) {
    ++m_pos;
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (m_pos >= m_text.size()) break;
      const char e = m_text[m_pos++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'u': {
          if (m_pos + 4 > m_text.size()) return Fail("short \\u escape");
          char* end = nullptr;
          const std::string hex = m_text.substr(m_pos, 4);
          const long code = std::strtol(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4 || code >= 0x80) return Fail("unsupported \\u escape");
          out->push_back(static_cast<char>(code));
          m_pos += 4;
          break;
        }
        default: return Fail("unknown escape");
      }
    }
    return Fail("unterminated string");
  }

  const std::string& m_text;
  size_t m_pos = 0;
  std::string m_error;
};
}  // namespace

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::AddFixed(const std::string& key, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return Raw(key, text);
}

JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
  m_members.emplace_back(key, json);
  return *this;
}

std::string JsonObject::Text() const {
  std::string out = "{";
  for (size_t i = 0; i < m_members.size(); ++i) {
    if (i > 0) out += ",";
    out += JsonQuote(m_members[i].first) + ":" + m_members[i].second;
  }
  return out + "}";
}

const JsonValue* JsonValue::Get(const std::string& key) const {
  for (const auto& member : members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

bool ParseJson(const std::string& text, JsonValue* out, std::string* error) {
  Reader reader(text);
  *out = JsonValue();
  if (reader.Document(out)) return true;
  if (error != nullptr) *error = reader.Error();
  return false;
}
