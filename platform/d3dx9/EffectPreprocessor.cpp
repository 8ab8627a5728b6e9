/*
 * Turns effect source into flat text in which directives are carried out, comments blanked and
 * macros replaced, with a record of where each output line came from. preprocess() checks and
 * stores the caller's macros, then run() handles the text line by line and calls itself for every
 * #include. Nested runs share one macro table, one output and one error string, so a definition
 * made in an included file holds for the lines after the #include. The first error makes each
 * level return false. Afterwards where() and originOf() turn an offset in the flat text back into
 * a source position.
 */
#include "platform/d3dx9/EffectPreprocessor.h"

#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <map>
#include <set>

namespace Brak::d3dx9::fx {

// The line number is that of the source, but the column is counted in the flat text, so macros
// expanded earlier on the line shift it.
std::string Preprocessed::where(std::size_t offset) const
{
    if (lineStarts.empty())
        return "(1,1)";
    // The end of the text is the end of its last line.
    if (offset >= text.size() && !text.empty())
        offset = text.size() - 1;
    // upper_bound finds the first line that starts after the offset, and the line before it holds
    // the offset. With starts 0, 5, 9 and offset 6 it lands on 9, so the index is 1 and the column
    // is 6 - 5 + 1 = 2. The first start is 0, so the subtraction cannot go below zero.
    auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    const std::size_t index = std::size_t(it - lineStarts.begin()) - 1;
    const LineOrigin& origin = lines[index];
    return std::string(sources[origin.source])
        .append("(")
        .append(std::to_string(origin.line))
        .append(",")
        .append(std::to_string(offset - lineStarts[index] + 1))
        .append(")");
}

// Needs no clamp as where() does: an offset past the end simply finds the last line, and no column
// is worked out from it.
LineOrigin Preprocessed::originOf(std::size_t offset) const
{
    if (lineStarts.empty())
        return {};
    auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    return lines[std::size_t(it - lineStarts.begin()) - 1];
}

void appendError(std::string& errors, std::string_view source, std::uint32_t line, std::uint32_t column,
    std::string_view text)
{
    errors += platform::printableText(source);
    errors.append("(").append(std::to_string(line)).append(",").append(std::to_string(column)).append("): error: ");
    errors += platform::printableText(text);
    errors += "\n";
}

namespace {

// Compares plain ASCII ranges, so the result does not depend on the locale and bytes of multi-byte
// characters never belong to a name.
bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

// State for one preprocess() call. It keeps references to the caller's output and error string, so
// both must outlive it.
class Preprocessor {
public:
    Preprocessor(ID3DXInclude* include, Preprocessed& out, std::string& errors)
        : include_(include), out_(out), errors_(errors)
    {
    }

    void define(std::string_view name, std::string_view value) { macros_[std::string(name)] = std::string(value); }

    // source must already be a valid index into out_.sources, since fail() looks the name up
    // there. data is handed to the include handler as the parent's data.
    bool run(std::string_view text, std::uint32_t source, int depth, const void* data);

private:
    // One open #ifdef or #ifndef. active already takes the enclosing branches into account, so
    // looking at the innermost entry is enough to know whether a line counts.
    struct Conditional {
        bool active; // this branch is taken
        bool parentActive;
        bool elseSeen;
        std::uint32_t line, column;
    };

    // Returns false so that a caller can report and leave in one statement.
    bool fail(std::uint32_t source, std::uint32_t line, std::uint32_t column, std::string_view text)
    {
        appendError(errors_, out_.sources[source], line, column, text);
        return false;
    }
    // lineStarts and lines grow together, one entry each per output line, because where() and
    // originOf() use one index for both. The limit is checked before anything is added and counts
    // the line feed.
    bool emitLine(std::string_view text, std::uint32_t source, std::uint32_t line)
    {
        if (out_.text.size() + text.size() + 1 > kMaxPreprocessedBytes)
            return fail(source, line, 1, "text too large after preprocessing");
        out_.lineStarts.push_back(out_.text.size());
        out_.lines.push_back({source, line});
        out_.text += text;
        out_.text += '\n';
        return true;
    }
    // Expands the macros of a line into out; false when it grows too large.
    bool expand(std::string_view text, std::string& out, std::set<std::string>& active, int depth);

    ID3DXInclude* include_;
    Preprocessed& out_;
    std::string& errors_;
    // The transparent comparison lets a string_view be looked up without building a string.
    std::map<std::string, std::string, std::less<>> macros_;
    // Counts the includes of the whole run, not the nesting. Depth alone would not bound files
    // that each include several others.
    int includes_ = 0;
};

// The text with each line end (LF, CR LF or a CR alone) one LF.
std::string withLineFeeds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return out;
}

// Replaces comments by spaces, keeping newlines, so lines and columns stay.
// False (with *where set) for a comment that never ends.
bool stripComments(std::string& text, std::size_t& where)
{
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Comment marks inside a string are text. A backslash hides the next character, so \" does
        // not close the string, but a line end always does: a missing quote cannot swallow the
        // lines below.
        if (inString) {
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
            else if (c == '"' || c == '\n')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                text[i++] = ' ';
            // Steps back onto the last blanked character, so that the loop's own increment lands
            // on the line feed.
            --i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t start = i;
            text[i] = text[i + 1] = ' ';
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] != '\n')
                    text[i] = ' ';
                ++i;
            }
            if (i + 1 >= text.size()) {
                where = start;
                return false;
            }
            text[i] = text[i + 1] = ' ';
            ++i;
        }
    }
    return true;
}

// Appends to out, which nested calls share, so the size limit covers the whole expanded line.
// active holds the macros being expanded right now: with A defined as B and B as A, the text A
// goes to B, then to A, which is active and stays as it is.
bool Preprocessor::expand(std::string_view text, std::string& out, std::set<std::string>& active, int depth)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (out.size() > kMaxLineBytes)
            return false;
        const char c = text[i];
        if (c == '"') {
            // Strings are copied whole, so macro names inside them are left alone. One without a
            // closing quote runs to the end of the line.
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != '"') {
                if (text[j] == '\\' && j + 1 < text.size())
                    ++j;
                ++j;
            }
            j = std::min(j + 1, text.size());
            out.append(text.substr(i, j - i));
            i = j;
        } else if (identStart(c)) {
            std::size_t j = i;
            while (j < text.size() && identChar(text[j]))
                ++j;
            const std::string name(text.substr(i, j - i));
            auto it = macros_.find(name);
            // Past 64 levels a name is copied unexpanded instead of failing, which bounds the
            // recursion for long chains of macros.
            if (it != macros_.end() && !active.count(name) && depth < 64) {
                active.insert(name);
                const bool ok = expand(it->second, out, active, depth + 1);
                // Only nested uses are blocked. Once removed, the same macro can expand again
                // later on the line.
                active.erase(name);
                if (!ok)
                    return false;
            } else {
                out += name;
            }
            i = j;
        } else if (c >= '0' && c <= '9') {
            // A number (1e5, 0x1F, 2.0f) is never a macro.
            std::size_t j = i;
            while (j < text.size() && (identChar(text[j]) || text[j] == '.'))
                ++j;
            out.append(text.substr(i, j - i));
            i = j;
        } else {
            // Starts one past i, so every round consumes at least one character and the loop ends.
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != '"' && !identStart(text[j]) && !(text[j] >= '0' && text[j] <= '9'))
                ++j;
            out.append(text.substr(i, j - i));
            i = j;
        }
    }
    // The check at the top of the loop does not see what the last token added.
    return out.size() <= kMaxLineBytes;
}

bool Preprocessor::run(std::string_view input, std::uint32_t source, int depth, const void* data)
{
    // A UTF-8 byte-order mark before a file's text is no part of it.
    if (input.substr(0, 3) == "\xEF\xBB\xBF")
        input.remove_prefix(3);
    std::string text = withLineFeeds(input);
    std::size_t unterminated = 0;
    // Done before any directive is read, so a comment that never ends is an error even inside a
    // branch that would be skipped.
    const bool commentsClosed = stripComments(text, unterminated);
    // Local to this run: an included file must close its own conditionals and cannot end or flip
    // those of the file that includes it.
    std::vector<Conditional> conditionals;
    std::uint32_t line = 0;
    std::size_t pos = 0;
    auto columnOf = [&](std::size_t lineStart, std::size_t at) { return std::uint32_t(at - lineStart + 1); };
    if (!commentsClosed) {
        // Report where the comment starts.
        const std::uint32_t at = std::uint32_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(unterminated), '\n')) + 1;
        const std::size_t lineStart = text.rfind('\n', unterminated == 0 ? 0 : unterminated - 1);
        const std::size_t start = lineStart == std::string::npos || unterminated == 0 ? 0 : lineStart + 1;
        return fail(source, at, columnOf(start, unterminated), "comment without an end");
    }
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        ++line;
        const std::string_view row(text.data() + pos, end - pos);
        const std::size_t lineStart = pos;
        const bool last = end >= text.size();
        pos = end + 1;
        // Text that ends with a line feed would otherwise gain an extra empty line. Empty input
        // still yields one line, since line is then 1.
        if (last && row.empty() && line > 1)
            break;
        const bool active = conditionals.empty() || conditionals.back().active;
        std::size_t k = 0;
        while (k < row.size() && (row[k] == ' ' || row[k] == '\t' || row[k] == '\r'))
            ++k;
        if (k < row.size() && row[k] == '#') {
            const std::uint32_t column = columnOf(lineStart, lineStart + k);
            std::size_t d = k + 1;
            while (d < row.size() && (row[d] == ' ' || row[d] == '\t'))
                ++d;
            std::size_t e = d;
            while (e < row.size() && identChar(row[e]))
                ++e;
            const std::string_view directive = row.substr(d, e - d);
            std::string_view rest = row.substr(e);
            auto trim = [](std::string_view s) {
                while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
                    s.remove_prefix(1);
                while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
                    s.remove_suffix(1);
                return s;
            };
            rest = trim(rest);
            // Splits a leading name off s and puts the trimmed remainder in tail. Returns an empty
            // view if s does not start with a name, as with "4x".
            auto name = [&](std::string_view s, std::string_view& tail) {
                std::size_t n = 0;
                while (n < s.size() && identChar(s[n]))
                    ++n;
                tail = trim(s.substr(n));
                return (n > 0 && identStart(s[0])) ? s.substr(0, n) : std::string_view();
            };
            if (directive == "ifdef" || directive == "ifndef") {
                std::string_view tail;
                const std::string_view macro = name(rest, tail);
                // Inside a skipped branch a malformed name is let through, but the conditional is
                // still pushed so that its #endif matches.
                if (active && (macro.empty() || !tail.empty()))
                    return fail(source, line, column, "#" + std::string(directive) + " needs one macro name");
                const bool defined = macros_.count(macro) != 0;
                const bool taken = directive == "ifdef" ? defined : !defined;
                conditionals.push_back({active && taken, active, false, line, column});
            } else if (directive == "else") {
                if (conditionals.empty() || conditionals.back().elseSeen)
                    return fail(source, line, column, "#else without #ifdef");
                Conditional& c = conditionals.back();
                c.elseSeen = true;
                // Under a skipped parent both branches stay off. Otherwise exactly one of the two
                // is taken.
                c.active = c.parentActive && !c.active;
            } else if (directive == "endif") {
                if (conditionals.empty())
                    return fail(source, line, column, "#endif without #ifdef");
                conditionals.pop_back();
            } else if (!active) {
                // Skipped lines may hold anything.
            } else if (directive == "define") {
                std::string_view value;
                const std::string_view macro = name(rest, value);
                if (macro.empty())
                    return fail(source, line, column, "#define needs a macro name");
                // Only a parenthesis touching the name is refused: "F(x)" fails, while "F (x)"
                // defines F as "(x)".
                if (rest.size() > macro.size() && rest[macro.size()] == '(')
                    return fail(source, line, column, "macros with arguments are not supported");
                // The value is stored unexpanded and read at each use, so with A defined as B, a
                // later definition of B changes what A gives. Defining a name again replaces its
                // value.
                define(macro, value);
            } else if (directive == "undef") {
                std::string_view tail;
                const std::string_view macro = name(rest, tail);
                if (macro.empty() || !tail.empty())
                    return fail(source, line, column, "#undef needs one macro name");
                macros_.erase(std::string(macro));
            } else if (directive == "include") {
                const bool local = !rest.empty() && rest.front() == '"';
                const bool system = !rest.empty() && rest.front() == '<';
                const std::size_t close = rest.find(local ? '"' : '>', 1);
                // A close below 2 means an empty name, as in "" or <>.
                if ((!local && !system) || close == std::string_view::npos || close < 2 ||
                    !trim(rest.substr(close + 1)).empty())
                    return fail(source, line, column, "#include needs \"name\" or <name>");
                const std::string file(rest.substr(1, close - 1));
                if (!include_)
                    return fail(source, line, column, "#include \"" + file + "\" without an include handler");
                if (depth >= kMaxIncludeDepth)
                    return fail(source, line, column,
                        "#include \"" + file + "\" nested more than " + std::to_string(kMaxIncludeDepth) + " deep");
                if (++includes_ > kMaxIncludes)
                    return fail(source, line, column, "too many #include directives");
                LPCVOID bytes = nullptr;
                UINT size = 0;
                const HRESULT hr = include_->Open(local ? D3DXINC_LOCAL : D3DXINC_SYSTEM, file.c_str(), data, &bytes, &size);
                if (FAILED(hr) || (!bytes && size))
                    return fail(source, line, column, "cannot open include file \"" + file + "\"");
                // Copied so that the handler's buffer can be closed at once, before the nested
                // run. The copy lives until that run returns.
                std::string copy(static_cast<const char*>(bytes), bytes ? size : 0);
                include_->Close(bytes);
                out_.sources.push_back(file);
                if (!run(copy, std::uint32_t(out_.sources.size() - 1), depth + 1, copy.data()))
                    return false;
                continue; // the included lines stand for the directive
            } else {
                return fail(source, line, column, "unknown directive #" + std::string(directive));
            }
            // A directive leaves an empty line behind, as does a skipped line below, so output
            // lines keep step with the source.
            if (!emitLine({}, source, line))
                return false;
            continue;
        }
        if (!active) {
            if (!emitLine({}, source, line))
                return false;
            continue;
        }
        std::string expanded;
        std::set<std::string> activeMacros;
        if (!expand(row, expanded, activeMacros, 0))
            return fail(source, line, 1, "line too long after macro expansion");
        if (!emitLine(expanded, source, line))
            return false;
    }
    // Names the innermost conditional still open.
    if (!conditionals.empty())
        return fail(source, conditionals.back().line, conditionals.back().column, "#ifdef without #endif");
    return true;
}

} // namespace

bool preprocess(std::string_view text, const D3DXMACRO* macros, ID3DXInclude* include, Preprocessed& out,
    std::string& errors)
{
    out = Preprocessed{};
    Preprocessor pre(include, out, errors);
    // The array ends at an entry with a null Name. A null Definition counts as an empty value.
    for (const D3DXMACRO* m = macros; m && m->Name; ++m) {
        std::string_view name(m->Name);
        if (name.empty() || !identStart(name[0]) ||
            !std::all_of(name.begin(), name.end(), [](char c) { return identChar(c); })) {
            appendError(errors, "", 1, 1, "bad macro name \"" + std::string(name) + "\"");
            return false;
        }
        pre.define(name, m->Definition ? m->Definition : "");
    }
    // The effect's own text is source 0, so a fresh Preprocessed must already hold an entry for
    // it.
    return pre.run(text, 0, 0, text.data());
}

} // namespace Brak::d3dx9::fx
