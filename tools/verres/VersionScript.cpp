/*
 * Compiles the text of a resource script with VERSIONINFO statements into binary version records,
 * packs such records into one run of bytes, and prints those bytes as C++ source. Compile drives a
 * Parser that pulls one token at a time from a Lexer, builds a tree of Node blocks and has Write
 * flatten it. Errors in the script are thrown as Failure from wherever they are found and turned
 * into a line and message in Compile. SectionBytes and CppSource are separate later steps: the
 * first joins compiled records, the second takes bytes of that form.
 */
#include "VersionScript.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

namespace verres {

namespace {

// Unwinds from any depth of the lexer or parser straight to Compile, so the functions between need
// no error results. Lines count from 1.
struct Failure
{
    int line;
    std::string message;
};

// Open and Close each cover two spellings, the brace and BEGIN or END, so the parser never has to
// tell them apart.
enum class Kind { End, Word, Number, String, Comma, Open, Close };

// The kind decides which fields mean something: word for Word, number and isLong for Number, text
// for String. A default token is End, which is what the lexer returns once the input is used up.
struct Token
{
    Kind kind = Kind::End;
    int line = 0;
    std::string word;
    std::uint32_t number = 0;
    bool isLong = false; // an L suffix: a DWORD in a VALUE list, else a WORD
    std::u16string text;
};

// The casts matter: toupper is undefined for a negative char, which a byte beyond ASCII can be.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Appends to out and stops at the first malformed sequence. On false, out may already hold the
// text before it, so the caller must discard it.
bool Utf8ToUtf16(std::string_view in, std::u16string &out)
{
    // The smallest code point that needs n bytes, indexed by n, to refuse overlong forms: C0 80
    // decodes to 0 with n = 2, and 0 is below 0x80.
    static constexpr std::uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::uint32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is refused here, before the loop below could
        // read past it.
        if (n > in.size() - i)
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < shortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Beyond 16 bits a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its upper ten
        // bits are 0x3D and its lower ten 0x200, giving D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += n;
    }
    return true;
}

// The few header constants a version script names (winnt.h, winver.h).
bool LookUpSymbol(std::string_view name, std::uint32_t &value)
{
    static constexpr std::pair<std::string_view, std::uint32_t> symbols[] = {
        {"VS_VERSION_INFO", 1},
        {"LANG_NEUTRAL", 0x00},
        {"LANG_GERMAN", 0x07},
        {"LANG_ENGLISH", 0x09},
        {"SUBLANG_NEUTRAL", 0},
        {"SUBLANG_DEFAULT", 1},
        {"SUBLANG_GERMAN", 1},
        {"SUBLANG_ENGLISH_US", 1},
        {"VS_FFI_FILEFLAGSMASK", 0x3F},
        {"VS_FF_DEBUG", 0x01},
        {"VS_FF_PRERELEASE", 0x02},
        {"VS_FF_PATCHED", 0x04},
        {"VS_FF_PRIVATEBUILD", 0x08},
        {"VS_FF_INFOINFERRED", 0x10},
        {"VS_FF_SPECIALBUILD", 0x20},
        {"VOS_UNKNOWN", 0},
        {"VOS__WINDOWS32", 4},
        {"VOS_NT", 0x40000},
        {"VOS_NT_WINDOWS32", 0x40004},
        {"VFT_UNKNOWN", 0},
        {"VFT_APP", 1},
        {"VFT_DLL", 2},
        {"VFT2_UNKNOWN", 0},
    };
    // Names match case-sensitively, unlike the keywords. Zero is a valid value, so only the return
    // value tells whether the name was found.
    for (const auto &[symbol, v] : symbols)
        if (symbol == name) {
            value = v;
            return true;
        }
    return false;
}

class Lexer
{
public:
    explicit Lexer(std::string_view s)
        : s_(s)
    {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
    }

    Token Next()
    {
        SkipSpaceAndDirectives();
        // Must follow the skipping, which may have set the flag at a newline. Once a token has
        // begun, a # later on the same line is no directive and ends up as an unexpected
        // character.
        lineStart_ = false;
        Token t;
        t.line = line_;
        if (pos_ >= s_.size())
            return t;
        const char c = s_[pos_];
        if (c == ',' || c == '{' || c == '}') {
            ++pos_;
            t.kind = c == ',' ? Kind::Comma : c == '{' ? Kind::Open : Kind::Close;
        } else if (c == '"' || (c == 'L' && Peek(1) == '"')) {
            pos_ += c == 'L' ? 2 : 1;
            t.kind = Kind::String;
            t.text = ReadString();
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            t.kind = Kind::Number;
            ReadNumber(t);
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = pos_;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
                ++pos_;
            t.word = std::string(s_.substr(start, pos_ - start));
            t.kind = EqualsNoCase(t.word, "BEGIN") ? Kind::Open : EqualsNoCase(t.word, "END") ? Kind::Close : Kind::Word;
        } else {
            throw Failure{line_, std::string("unexpected character '") + c + "'"};
        }
        return t;
    }

private:
    // Yields NUL past the end, so checks for two-character sequences need no bounds test of their
    // own.
    char Peek(std::size_t ahead) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

    void SkipSpaceAndDirectives()
    {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                lineStart_ = true;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && Peek(1) == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n')
                    ++pos_;
            } else if (c == '/' && Peek(1) == '*') {
                // Kept so that an unterminated comment is reported where it opens, not at the end
                // of the script.
                const int startLine = line_;
                pos_ += 2;
                while (pos_ < s_.size() && !(s_[pos_] == '*' && Peek(1) == '/'))
                    line_ += s_[pos_++] == '\n';
                if (pos_ >= s_.size())
                    throw Failure{startLine, "unterminated comment"};
                pos_ += 2;
            } else if (c == '#' && lineStart_) {
                Directive();
            } else {
                return;
            }
        }
    }

    void Directive()
    {
        // Stops before the newline, leaving it to SkipSpaceAndDirectives, which counts the line
        // and sets lineStart_ again.
        std::size_t end = s_.find('\n', pos_);
        if (end == std::string_view::npos)
            end = s_.size();
        std::string text;
        for (char c : s_.substr(pos_ + 1, end - pos_ - 1))
            if (!std::isspace(static_cast<unsigned char>(c)))
                text += c;
        pos_ = end;
        if (text.rfind("include", 0) == 0)
            return; // the headers only name constants this tool knows
        if (text == "pragmacode_page(65001)") {
            utf8_ = true;
            return;
        }
        if (text.rfind("pragmacode_page", 0) == 0)
            throw Failure{line_, "only #pragma code_page(65001) (UTF-8) is supported"};
        throw Failure{line_, "unsupported preprocessor line"};
    }

    // Starts just after the opening quote and ends just after the closing one. The bytes are
    // collected first and decoded together, because one character may span several of them.
    std::u16string ReadString()
    {
        std::string bytes;
        bool ascii = true;
        for (;;) {
            if (pos_ >= s_.size() || s_[pos_] == '\n')
                throw Failure{line_, "unterminated string"};
            const char c = s_[pos_++];
            if (c == '"') {
                // A doubled quote stands for one quote inside the string: "a""b" yields a"b.
                if (Peek(0) != '"')
                    break;
                ++pos_;
                bytes += '"';
            } else if (c == '\\') {
                // At the end of the input this is NUL, not the digit 0, so a trailing backslash is
                // reported as an unsupported escape.
                const char e = pos_ < s_.size() ? s_[pos_++] : '\0';
                switch (e) {
                case '\\': bytes += '\\'; break;
                case '"': bytes += '"'; break;
                case 'n': bytes += '\n'; break;
                case 'r': bytes += '\r'; break;
                case 't': bytes += '\t'; break;
                case '0': bytes += '\0'; break;
                default: throw Failure{line_, "unsupported escape in string"};
                }
            } else {
                // Only bytes taken directly from the script are tested, as the escapes yield
                // nothing but ASCII.
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
                bytes += c;
            }
        }
        if (!ascii && !utf8_)
            throw Failure{line_, "text beyond ASCII needs #pragma code_page(65001)"};
        std::u16string text;
        if (!Utf8ToUtf16(bytes, text))
            throw Failure{line_, "string is not valid UTF-8"};
        return text;
    }

    // Takes the whole run of letters and digits first, so that 12abc is one malformed number and
    // not a number followed by a word.
    void ReadNumber(Token &t)
    {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
        std::string_view body = s_.substr(start, pos_ - start);
        // Suffixes can go before the base is known, since neither L nor U is a hex digit: 0x1FL
        // loses just the L and keeps 1F.
        while (!body.empty() && std::strchr("lLuU", body.back())) {
            t.isLong = t.isLong || body.back() == 'l' || body.back() == 'L';
            body.remove_suffix(1);
        }
        unsigned base = 10;
        // A bare 0x is too short to match and fails below at the x. A leading zero alone does not
        // change the base, so 010 is ten.
        if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
            base = 16;
            body.remove_prefix(2);
        }
        std::uint64_t value = 0;
        for (char c : body) {
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = unsigned(c - '0');
            else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                digit = unsigned(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
            else
                throw Failure{line_, "malformed number"};
            value = value * base + digit;
            // Tested after each digit, so value is at most 32 bits wide before the next
            // multiplication and the 64-bit arithmetic cannot wrap, however long the number.
            if (value > 0xFFFFFFFFu)
                throw Failure{line_, "number does not fit 32 bits"};
        }
        if (body.empty())
            throw Failure{line_, "malformed number"};
        t.number = std::uint32_t(value);
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int line_ = 1;
    // True while nothing but white space, comments or directives has been passed since the last
    // newline or the start.
    bool lineStart_ = true;
    bool utf8_ = false;
};

// One block of the record: VS_VERSIONINFO, StringFileInfo, a string table,
// a String or a Var.
struct Node
{
    std::u16string key;
    std::uint16_t type = 1; // 1 text, 0 binary
    // Counted in 16-bit units for text but in bytes for binary data.
    std::uint16_t valueLength = 0;
    // Already in its final byte order, terminators included; Write copies it unchanged.
    std::vector<std::uint8_t> value;
    std::vector<Node> children;
};

// Writes the low byte first whatever the host's byte order, and drops anything above 16 bits.
void Put16(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Adds the terminator itself, so even an empty text takes two bytes.
void PutText(std::vector<std::uint8_t> &out, const std::u16string &text)
{
    for (char16_t c : text)
        Put16(out, c);
    Put16(out, 0);
}

// Aligns to the start of the vector, not of a block. That works because each record is built in a
// vector of its own that starts empty.
void Pad4(std::vector<std::uint8_t> &out)
{
    while (out.size() % 4)
        out.push_back(0);
}

// Offsets are relative to the record's start, which readers keep aligned.
bool Write(const Node &node, std::vector<std::uint8_t> &out)
{
    const std::size_t start = out.size();
    // Holds the place of the block's length, known only after the children are written. A text
    // block with key "A" and value "B" has 6 header bytes and 4 of key, padded to 12, then 4 of
    // value: length 16, value length 2.
    Put16(out, 0);
    Put16(out, node.valueLength);
    Put16(out, node.type);
    PutText(out, node.key);
    Pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node &child : node.children) {
        // Padding goes before a child and not after it, so a child's length leaves out the gap
        // that follows, while the parent's length includes the gaps between its children.
        Pad4(out);
        if (!Write(child, out))
            return false;
    }
    const std::size_t length = out.size() - start;
    // The length field has 16 bits. On false, out is left half written and must not be used.
    if (length > 0xFFFF)
        return false;
    out[start] = std::uint8_t(length);
    out[start + 1] = std::uint8_t(length >> 8);
    return true;
}

// Recursive descent with one token of lookahead: each parsing method expects tok_ to be the first
// token of its part and leaves it on the first token after.
class Parser
{
public:
    explicit Parser(std::string_view script)
        : lex_(script)
    {
        // Loads the first token, which can already throw; the parser therefore has to be
        // constructed inside Compile's try block.
        Advance();
    }

    std::vector<Resource> Run()
    {
        std::vector<Resource> resources;
        std::uint16_t language = 0x0409; // the resource compiler's default
        while (tok_.kind != Kind::End) {
            if (IsKeyword("LANGUAGE")) {
                // Saved because Expr moves on to the next token, which may be on a later line than
                // the faulty statement.
                const int line = tok_.line;
                Advance();
                const std::uint32_t primary = Expr();
                Expect(Kind::Comma, "','");
                const std::uint32_t sub = Expr();
                if (primary > 0x3FF || sub > 0x3F)
                    FailAt(line, "language out of range");
                // The sublanguage takes the upper 6 bits and the primary language the lower 10:
                // LANG_GERMAN with SUBLANG_GERMAN is 1 << 10 | 7, or 0x0407. It holds for the
                // resources that follow, until the next LANGUAGE.
                language = std::uint16_t(sub << 10 | primary);
                continue;
            }
            const int line = tok_.line;
            std::uint32_t id = 0;
            if (tok_.kind == Kind::Number)
                id = tok_.number;
            else if (tok_.kind != Kind::Word || !LookUpSymbol(tok_.word, id))
                Fail("expected LANGUAGE or a resource number");
            if (id == 0 || id > 0xFFFF)
                Fail("resource number out of range");
            Advance();
            if (!IsKeyword("VERSIONINFO"))
                Fail("only VERSIONINFO resources are supported");
            Advance();
            Resource resource{std::uint16_t(id), language, {}};
            if (!Write(VersionInfo(), resource.record))
                throw Failure{line, "version record longer than 65535 bytes"};
            resources.push_back(std::move(resource));
        }
        // Reached by an empty script as well as by one with only LANGUAGE statements.
        if (resources.empty())
            Fail("no VERSIONINFO statement");
        return resources;
    }

private:
    static constexpr int MaxDepth = 8;

    void Advance() { tok_ = lex_.Next(); }
    [[noreturn]] void Fail(const std::string &message) const { throw Failure{tok_.line, message}; }
    [[noreturn]] static void FailAt(int line, const std::string &message) { throw Failure{line, message}; }
    bool IsKeyword(std::string_view keyword) const { return tok_.kind == Kind::Word && EqualsNoCase(tok_.word, keyword); }

    void Expect(Kind kind, const char *what)
    {
        if (tok_.kind != kind)
            Fail(std::string("expected ") + what);
        Advance();
    }

    // Reads one number or known symbol; there are no operators. Since it advances, a caller that
    // needs the token's line or its L suffix must read that first.
    std::uint32_t Expr()
    {
        std::uint32_t value = 0;
        if (tok_.kind == Kind::Number)
            value = tok_.number;
        else if (tok_.kind != Kind::Word)
            Fail("expected a number");
        else if (!LookUpSymbol(tok_.word, value))
            Fail("unknown symbol " + tok_.word);
        Advance();
        return value;
    }

    std::u16string String()
    {
        if (tok_.kind != Kind::String)
            Fail("expected a string");
        std::u16string text = std::move(tok_.text);
        Advance();
        return text;
    }

    // Takes one to four parts and leaves the missing ones as they were: after zeroed parts, 1,2
    // gives 1.2.0.0. A comma after the third or an earlier part demands another number.
    void Version(std::uint32_t (&parts)[4])
    {
        for (int i = 0; i < 4; ++i) {
            const int line = tok_.line;
            parts[i] = Expr();
            if (parts[i] > 0xFFFF)
                FailAt(line, "version part out of range");
            if (tok_.kind != Kind::Comma || i == 3)
                return;
            Advance();
        }
    }

    Node VersionInfo()
    {
        // The statements may come in any order, and those left out stay zero.
        std::uint32_t file[4] = {}, product[4] = {};
        std::uint32_t mask = 0, flags = 0, os = 0, type = 0, subtype = 0;
        while (tok_.kind != Kind::Open) {
            if (IsKeyword("FILEVERSION")) {
                Advance();
                Version(file);
                continue;
            }
            if (IsKeyword("PRODUCTVERSION")) {
                Advance();
                Version(product);
                continue;
            }
            std::uint32_t *field = IsKeyword("FILEFLAGSMASK") ? &mask
                : IsKeyword("FILEFLAGS")                      ? &flags
                : IsKeyword("FILEOS")                         ? &os
                : IsKeyword("FILETYPE")                       ? &type
                : IsKeyword("FILESUBTYPE")                    ? &subtype
                                                              : nullptr;
            // Also ends the loop when the script runs out before BEGIN, since End matches no
            // keyword.
            if (!field)
                Fail("expected BEGIN or a fixed-info statement");
            Advance();
            *field = Expr();
        }
        Advance();

        Node root;
        root.key = u"VS_VERSION_INFO";
        root.type = 0;
        // VS_FIXEDFILEINFO; the file date stays zero.
        for (std::uint32_t v : {0xFEEF04BDu, 0x00010000u, file[0] << 16 | file[1], file[2] << 16 | file[3],
                                product[0] << 16 | product[1], product[2] << 16 | product[3], mask, flags, os, type,
                                subtype, 0u, 0u})
            Put32(root.value, v);
        root.valueLength = std::uint16_t(root.value.size());
        Items(root.children, 1);
        return root;
    }

    // After BEGIN, up to and with END.
    void Items(std::vector<Node> &children, int depth)
    {
        // Bounds the recursion here and in Write, so deep nesting gives an error and not a stack
        // overflow. The outermost items are depth 1, which allows seven BLOCKs inside one another.
        if (depth > MaxDepth)
            Fail("blocks nested too deep");
        for (;;) {
            if (tok_.kind == Kind::Close) {
                Advance();
                return;
            }
            if (IsKeyword("BLOCK")) {
                Advance();
                Node block;
                block.key = String();
                Expect(Kind::Open, "BEGIN");
                // The inner call consumes the block's own END, so this loop goes on with whatever
                // follows the block.
                Items(block.children, depth + 1);
                children.push_back(std::move(block));
            } else if (IsKeyword("VALUE")) {
                Advance();
                children.push_back(Value());
            } else if (tok_.kind == Kind::End) {
                Fail("missing END");
            } else {
                Fail("expected BLOCK, VALUE or END");
            }
        }
    }

    // Strings end with a terminator; numbers are WORDs unless marked L.
    Node Value()
    {
        // A key with no values is accepted and gives an empty text value of length 0.
        Node node;
        node.key = String();
        bool text = false, numbers = false;
        while (tok_.kind == Kind::Comma) {
            Advance();
            // Refuses an element of the other kind than those before it: a string once numbers is
            // set, or anything else once text is set.
            if (tok_.kind == Kind::String ? numbers : text)
                Fail("a value holds either strings or numbers");
            if (tok_.kind == Kind::String) {
                // Each string gets its own terminator, so "a", "b" is stored as four 16-bit units.
                PutText(node.value, String());
                text = true;
            } else {
                numbers = true;
                const int numberLine = tok_.line;
                // Must be read before Expr replaces the token. Only a literal can carry the
                // suffix, so a symbol above 0xFFFF, such as VOS_NT, is refused in a value list.
                // The list 0x407, 1200 becomes the bytes 07 04 B0 04.
                const bool isLong = tok_.kind == Kind::Number && tok_.isLong;
                const std::uint32_t n = Expr();
                if (isLong)
                    Put32(node.value, n);
                else if (n > 0xFFFF)
                    FailAt(numberLine, "number does not fit a WORD; mark it L for a DWORD");
                else
                    Put16(node.value, n);
            }
        }
        node.type = text || node.value.empty() ? 1 : 0;
        // An overlong value makes the record too long, which Write reports.
        node.valueLength = std::uint16_t(text ? node.value.size() / 2 : node.value.size());
        return node;
    }

    Lexer lex_;
    Token tok_;
};

} // namespace

// Returns either resources or a line and message, never part of both. Only Failure is caught;
// other exceptions, such as running out of memory, reach the caller.
Result Compile(std::string_view script)
{
    Result result;
    try {
        Parser parser(script);
        result.resources = parser.Run();
    } catch (const Failure &failure) {
        result.resources.clear();
        result.line = failure.line;
        result.error = failure.message;
    }
    return result;
}

// Each entry is an 8-byte header of id, language and record size, then the record. The header
// keeps the record on a 4-byte boundary.
std::vector<std::uint8_t> SectionBytes(const std::vector<Resource> &resources)
{
    std::vector<std::uint8_t> out;
    for (const Resource &r : resources) {
        Put16(out, r.id);
        Put16(out, r.language);
        // The size leaves out the padding, so a reader must round it up to find the next entry: a
        // record of 94 bytes takes 8 + 96 bytes.
        Put32(out, std::uint32_t(r.record.size()));
        out.insert(out.end(), r.record.begin(), r.record.end());
        Pad4(out);
    }
    return out;
}

std::string CppSource(const std::vector<std::uint8_t> &section, std::string_view origin)
{
    std::string s;
    s += "// Generated by korval-verres from ";
    s += origin;
    s += "; edit that file, not this one.\n"
         "// The version records, read back from the executable file by section name.\n\n";
    // The used attribute keeps the array although no code refers to it, and the alignment matches
    // the padding in SectionBytes. A const array has internal linkage in C++ unless it is declared
    // extern.
    s += "[[gnu::section(\"";
    s += SectionName;
    s += "\"), gnu::used, gnu::aligned(4)]]\n"
         "extern const unsigned char korvalVersionSection[] = {";
    char hex[8];
    for (std::size_t i = 0; i < section.size(); ++i) {
        // Starts a new line before every twelfth byte, the first included.
        s += i % 12 ? " " : "\n    ";
        std::snprintf(hex, sizeof hex, "0x%02x,", section[i]);
        s += hex;
    }
    if (section.empty())
        s += "0"; // an array needs one element; readers find no entry in it
    s += "\n};\n";
    return s;
}

} // namespace verres
