// Registration scripts: read into a tree of keys, then written or removed.
#include "platform/com/registry_script.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/com/com_registry.h"

namespace mv::com {
namespace {

// Turns a registration script into a tree of keys and values, then walks the tree to write it to
// the registry or take it out again. Reader pulls tokens one at a time and builds nested ScriptKey
// records, putting in the replacements as it reads quoted text. Both entry points read the whole
// script before the first registry call, so a syntax error changes nothing. The walks build each
// path from the parent's, and a registration that fails runs the removal walk over the same tree.
struct ScriptValue {
    std::string name;  // empty: the key's default value
    bool is_dword = false;
    std::string text;
    DWORD number = 0;
};

struct ScriptKey {
    std::string name;
    bool no_remove = false;
    bool force_remove = false;
    std::optional<ScriptValue> default_value;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> keys;
};

enum class TokenKind { End, Open, Close, Equals, Word, Quoted };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
};

bool bare_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// Keeps a view of the script and a reference to the replacement table, so both must outlive it.
// The position only moves forward: one Reader reads its script once.
class Reader {
  public:
    Reader(std::string_view text, const ScriptReplacements& replacements)
        : text_(text), replacements_(replacements) {}

    // The roots of the script; false when it cannot be read.
    bool read(std::vector<ScriptKey>& roots) {
        for (Token t = next(); t.kind != TokenKind::End; t = next()) {
            if (t.kind != TokenKind::Word || t.text != "HKCR") return false;
            ScriptKey root;
            if (next().kind != TokenKind::Open || !read_block(root)) return false;
            roots.push_back(std::move(root));
        }
        // A failed token also comes back as End and ends the loop just as the real end of the text
        // does; ok_ tells the two apart.
        return ok_;
    }

  private:
    Token next() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        Token t;
        if (pos_ >= text_.size()) return t;
        const char c = text_[pos_];
        if (c == '{' || c == '}' || c == '=') {
            ++pos_;
            t.kind = c == '{' ? TokenKind::Open : c == '}' ? TokenKind::Close : TokenKind::Equals;
            return t;
        }
        if (c == '\'') {
            const std::size_t end = text_.find('\'', pos_ + 1);
            if (end == std::string_view::npos) return fail();
            t.kind = TokenKind::Quoted;
            if (!replace(text_.substr(pos_ + 1, end - pos_ - 1), t.text)) return fail();
            pos_ = end + 1;
            return t;
        }
        if (!bare_char(c)) return fail();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && bare_char(text_[pos_])) ++pos_;
        t.kind = TokenKind::Word;
        t.text = std::string(text_.substr(start, pos_ - start));
        return t;
    }

    // Moves to the end of the text, so that later calls of next() give End and the callers stop
    // without testing ok_ after each token.
    Token fail() {
        ok_ = false;
        pos_ = text_.size();
        return {};
    }

    bool replace(std::string_view in, std::string& out) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (in[i] != '%') {
                out.push_back(in[i]);
                continue;
            }
            // With MODULE given as C:\a.dll, "%MODULE%, 200" becomes "C:\a.dll, 200". The inserted
            // text is not searched again, so it may hold a percent sign itself. "%%" looks up an
            // empty name and is an error unless the table has one.
            const std::size_t end = in.find('%', i + 1);
            if (end == std::string_view::npos) return false;
            const auto found = replacements_.find(std::string(in.substr(i + 1, end - i - 1)));
            if (found == replacements_.end()) return false;
            out += found->second;
            i = end;
        }
        return true;
    }

    // "s 'text'" or "d 'number'" after an equals sign.
    bool read_data(ScriptValue& v) {
        const Token type = next();
        const Token data = next();
        if (type.kind != TokenKind::Word || data.kind != TokenKind::Quoted) return false;
        if (type.text == "s") {
            v.text = data.text;
            return true;
        }
        if (type.text != "d" || data.text.empty()) return false;
        char* end = nullptr;
        // Base 0 follows the C prefixes: "32", "0x20" and "040" all give 32. The number must reach
        // the end of the text, and the upper limit matters where unsigned long has 64 bits.
        const unsigned long n = std::strtoul(data.text.c_str(), &end, 0);
        if (*end != 0 || n > 0xFFFFFFFFul) return false;
        v.is_dword = true;
        v.number = static_cast<DWORD>(n);
        return true;
    }

    // The items of a block after its opening brace, up to its closing one.
    bool read_block(ScriptKey& key) {
        // t is the token not used yet, and each branch leaves the one after its item in it. At the
        // end of the text it is End, which the checks below refuse, so an unclosed block ends the
        // loop with an error.
        Token t = next();
        while (t.kind != TokenKind::Close) {
            bool no_remove = false, force_remove = false;
            while (t.kind == TokenKind::Word && (t.text == "NoRemove" || t.text == "ForceRemove")) {
                (t.text == "NoRemove" ? no_remove : force_remove) = true;
                t = next();
            }
            if (t.kind == TokenKind::Word && t.text == "val") {
                ScriptValue v;
                const Token name = next();
                if ((name.kind != TokenKind::Word && name.kind != TokenKind::Quoted) ||
                    next().kind != TokenKind::Equals || !read_data(v))
                    return false;
                // A quoted empty name stands for the key's default value: write_value then passes
                // no name.
                v.name = name.text;
                key.values.push_back(std::move(v));
                t = next();
                continue;
            }
            if (t.kind != TokenKind::Word && t.kind != TokenKind::Quoted) return false;
            // An empty name would make child_path give the parent's path with a trailing backslash
            // or, at the top level, an empty path.
            if (t.text.empty()) return false;
            ScriptKey sub;
            sub.name = t.text;
            sub.no_remove = no_remove;
            sub.force_remove = force_remove;
            t = next();
            if (t.kind == TokenKind::Equals) {
                ScriptValue v;
                if (!read_data(v)) return false;
                sub.default_value = std::move(v);
                t = next();
            }
            if (t.kind == TokenKind::Open) {
                if (!read_block(sub)) return false;
                t = next();
            }
            key.keys.push_back(std::move(sub));
        }
        return ok_;
    }

    std::string_view text_;
    const ScriptReplacements& replacements_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

std::string child_path(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

HRESULT write_value(const std::string& path, const ScriptValue& v) {
    const char* name = v.name.empty() ? nullptr : v.name.c_str();
    return v.is_dword ? detail::write_dword(path, name, v.number)
                      : detail::write_key(path, name, &v.text);
}

HRESULT register_key(const ScriptKey& key, const std::string& parent) {
    const std::string path = child_path(parent, key.name);
    HRESULT hr = S_OK;
    // The old key goes before anything is written; done later, this would take the new values and
    // subkeys with it.
    if (key.force_remove && FAILED(hr = detail::delete_key(path))) return hr;
    hr = key.default_value ? write_value(path, *key.default_value)
                           : detail::write_key(path, nullptr, nullptr);
    for (const ScriptValue& v : key.values)
        if (SUCCEEDED(hr)) hr = write_value(path, v);
    for (const ScriptKey& sub : key.keys)
        if (SUCCEEDED(hr)) hr = register_key(sub, path);
    return hr;
}

HRESULT unregister_key(const ScriptKey& key, const std::string& parent) {
    const std::string path = child_path(parent, key.name);
    // Deleting the key takes its subkeys and values too, so the tree below it need not be walked.
    if (!key.no_remove) return detail::delete_key(path);
    HRESULT first = S_OK;
    // In a key that stays, each removal is tried even after one has failed, so as little as
    // possible is left; the caller gets the first error.
    auto keep_first = [&first](HRESULT hr) {
        if (SUCCEEDED(first)) first = hr;
    };
    for (const ScriptValue& v : key.values) keep_first(detail::delete_value(path, v.name.c_str()));
    for (const ScriptKey& sub : key.keys) keep_first(unregister_key(sub, path));
    return first;
}

HRESULT unregister_roots(const std::vector<ScriptKey>& roots) {
    HRESULT first = S_OK;
    for (const ScriptKey& root : roots)
        for (const ScriptKey& key : root.keys) {
            const HRESULT hr = unregister_key(key, "");
            if (SUCCEEDED(first)) first = hr;
        }
    return first;
}

}  // namespace

HRESULT register_script(std::string_view script, const ScriptReplacements& replacements) {
    std::vector<ScriptKey> roots;
    if (!Reader(script, replacements).read(roots)) return E_INVALIDARG;
    for (const ScriptKey& root : roots)
        for (const ScriptKey& key : root.keys)
            if (const HRESULT hr = register_key(key, ""); FAILED(hr)) {
                // Undoes the whole script, including keys not reached yet, which are missing and
                // so no error. The result of the undo is dropped, so that the caller learns why
                // the registration failed.
                unregister_roots(roots);
                return hr;
            }
    return S_OK;
}

HRESULT unregister_script(std::string_view script, const ScriptReplacements& replacements) {
    std::vector<ScriptKey> roots;
    if (!Reader(script, replacements).read(roots)) return E_INVALIDARG;
    return unregister_roots(roots);
}

}  // namespace mv::com
