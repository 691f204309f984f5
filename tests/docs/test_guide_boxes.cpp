// The guide's list of message boxes against the code: every title and text the guide lists
// is in the product's sources, and every title and text the sources hand to a box is in the
// guide.
//
// The guide is the table: each box under "## Every box the tool can show" is a "### "
// entry with a "Title:" line (each title in backticks) and its text in ```box blocks, where
// <...> stands for a value filled in at run time. In the sources, a box is a call of one of
// kBoxCalls below; its literal arguments (adjacent literals joined, the arguments of .arg()
// left out) are its title and text, and %1, %2 (or printf's %s, %u) are the filled-in
// values. A function that shows boxes with texts handed to it belongs in kBoxCalls.
#include "app/words/box_texts.h"
#include "support/source_tree.h"
#include "support/test_main.h"

#include <QRegularExpression>

namespace {

struct BoxCall {
    const char *name;
    bool qmessagebox_member; // QMessageBox::name(...)
    QList<int> title_args;
    QList<int> text_args;
};

const QList<BoxCall> kBoxCalls = {
    {"show_box", false, {1}, {2}}, {"erase_data", false, {3}, {0, 2}},
    {"box_row", false, {2}, {3}}, // a row of the box table (app/words/box_texts.cpp)
    {"question", true, {1}, {2}},  {"critical", true, {1}, {2}},
    {"warning", true, {1}, {2}},   {"information", true, {1}, {2}},
    {"about", true, {1}, {2}},
};

struct GuideBox {
    QString heading;
    QString icon; // the word after Icon:
    QStringList titles;
    QStringList texts;
};

// Returns one GuideBox for each "### " entry under the box section of the guide, in the guide's
// order. It returns an empty list when the section heading is missing. The section runs to the
// next "## " heading, or to the end of the guide if none follows. The part before the first "### "
// (entries[0]) is the section's own intro and is skipped.
QList<GuideBox> guide_boxes(const QString &guide) {
    QList<GuideBox> boxes;
    const int start = guide.indexOf(QStringLiteral("\n## Every box the tool can show\n"));
    if (start < 0)
        return boxes;
    // Searching from start + 1 skips the "\n## " of this section's own heading, so the next
    // level-two heading is found.
    int end = guide.indexOf(QStringLiteral("\n## "), start + 1);
    const QString section = guide.mid(start, end < 0 ? -1 : end - start);
    static const QRegularExpression title_line(QStringLiteral(R"(^Title: (.*)$)"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression code_span(QStringLiteral("`([^`]*)`"));
    // The lazy .*? ends each block at its first closing fence. An entry with two ```box blocks
    // therefore yields two texts rather than one span from the first opening fence to the last
    // closing fence.
    static const QRegularExpression box_block(QStringLiteral("```box\\n(.*?)\\n```"),
                                              QRegularExpression::DotMatchesEverythingOption);
    const QStringList entries = section.split(QStringLiteral("\n### "));
    for (int i = 1; i < entries.size(); ++i) {
        GuideBox box;
        // The heading is the first line of the entry, the text after "### ". Failure messages use
        // it to name the entry.
        box.heading = entries[i].section(QLatin1Char('\n'), 0, 0);
        // A title list may go on over the next line, up to the icon.
        const QRegularExpressionMatch t = title_line.match(entries[i]);
        // Scanning starts at the first title. It runs up to "Icon:", so titles continued on the
        // following lines are still collected. Without an Icon: the rest of the entry is scanned,
        // because left() of a negative count keeps the whole string.
        QString titles = entries[i].mid(t.capturedStart(1));
        titles = titles.left(titles.indexOf(QStringLiteral("Icon:")));
        // Each backtick span is one title. For example, "Title: `A`, `B`" gives the titles A and
        // B.
        auto spans = code_span.globalMatch(titles);
        while (spans.hasNext())
            box.titles.append(spans.next().captured(1));
        static const QRegularExpression icon_word(QStringLiteral("Icon: (\\w+)"));
        // The icon stays empty when the entry has no "Icon:" line. Such an entry then never
        // matches a table row, because icon_name() never returns an empty string.
        box.icon = icon_word.match(entries[i]).captured(1);
        auto blocks = box_block.globalMatch(entries[i]);
        while (blocks.hasNext())
            box.texts.append(blocks.next().captured(1));
        boxes.append(box);
    }
    return boxes;
}

// ---- C++ sources as tokens ----

struct Token {
    // String tokens hold a literal's decoded contents without quotes. Character literals become an
    // Other token "'", so they break a chain of literals and add no text.
    enum Kind { Ident, String, Other } kind;
    QString text;
};

// Splits C++ source into identifiers, string literals and single punctuation tokens. Comments and
// whitespace are dropped, and "::" is kept as one token. Numbers are not recognised as such:
// digits become Other tokens and a letter run like "x01" becomes an identifier. This does not
// matter for finding call names and literals.
QList<Token> tokenize(const QString &src) {
    QList<Token> tokens;
    const int n = src.size();
    int i = 0;
    // at() returns a null QChar past the end, so one-character lookaheads never read outside the
    // source.
    const auto at = [&](int k) { return k < n ? src[k] : QChar(); };
    while (i < n) {
        const QChar c = src[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == '/' && at(i + 1) == '/') {
            while (i < n && src[i] != '\n')
                ++i;
        } else if (c == '/' && at(i + 1) == '*') {
            const int close = src.indexOf(QStringLiteral("*/"), i + 2);
            // An unterminated block comment swallows the rest of the source.
            i = close < 0 ? n : close + 2;
        } else if (c.isLetter() || c == '_') {
            int j = i;
            while (j < n && (src[j].isLetterOrNumber() || src[j] == '_'))
                ++j;
            const QString word = src.mid(i, j - i);
            // A word ending in R directly before a quote starts a raw string, which covers R, u8R
            // and LR. For R"x(a)b)x" the delimiter is "x" and the closing is )x", so the token is
            // a)b, taken verbatim with no escape decoding.
            if (at(j) == '"' && word.endsWith(QLatin1Char('R'))) { // raw string R"d(...)d"
                const int open = src.indexOf(QLatin1Char('('), j);
                const QString delim = src.mid(j + 1, open - j - 1);
                const QString closing = QLatin1Char(')') + delim + QLatin1Char('"');
                const int close = src.indexOf(closing, open);
                tokens.append({Token::String, src.mid(open + 1, close - open - 1)});
                i = close < 0 ? n : close + closing.size();
            } else if (at(j) == '"' && (word == QLatin1String("u8") || word == QLatin1String("u") ||
                                        word == QLatin1String("U") || word == QLatin1String("L"))) {
                // Only the prefix is dropped. The next pass reads the literal itself, so u8"a"
                // yields the same String token as "a".
                i = j; // a prefix: the literal follows
            } else {
                tokens.append({Token::Ident, word});
                i = j;
            }
        } else if (c == '"' || c == '\'') {
            QString text;
            int j = i + 1;
            while (j < n && src[j] != c) {
                if (src[j] == '\\' && j + 1 < n) {
                    const QChar e = src[j + 1];
                    text += e == 'n'   ? QChar('\n')
                            : e == 't' ? QChar('\t')
                            : e == 'r' ? QChar('\r')
                                       : e;
                    j += 2;
                } else {
                    text += src[j++];
                }
            }
            if (c == '"')
                tokens.append({Token::String, text});
            else
                tokens.append({Token::Other, QStringLiteral("'")});
            // This skips the closing quote. For an unterminated literal j is n, so i passes n and
            // the loop ends.
            i = j + 1;
        } else if (c == ':' && at(i + 1) == ':') {
            // Keeping "::" whole lets box_literals test the two tokens before a call name for
            // QMessageBox and ::.
            tokens.append({Token::Other, QStringLiteral("::")});
            i += 2;
        } else {
            tokens.append({Token::Other, QString(c)});
            ++i;
        }
    }
    return tokens;
}

// The bounds check makes lookbehinds like i - 2 at the start of the token list simply false.
bool is(const QList<Token> &t, int i, const char *text) {
    return i >= 0 && i < t.size() && t[i].text == QLatin1String(text);
}

// Index of the ')' closing the '(' at `open`.
int closing_paren(const QList<Token> &t, int open) {
    // All three bracket kinds share one depth counter, and only Other tokens count, so brackets
    // inside literals are ignored. For "( [ ] )" the depth goes 1, 2, 1, 0 and the index of ")" is
    // returned. Unbalanced input returns the last token's index.
    int depth = 0;
    for (int i = open; i < t.size(); ++i) {
        if (t[i].kind != Token::Other)
            continue;
        if (t[i].text == QLatin1String("(") || t[i].text == QLatin1String("[") ||
            t[i].text == QLatin1String("{"))
            ++depth;
        else if (t[i].text == QLatin1String(")") || t[i].text == QLatin1String("]") ||
                 t[i].text == QLatin1String("}")) {
            if (--depth == 0)
                return i;
        }
    }
    return t.size() - 1;
}

// The literals of tokens [from, to): adjacent ones joined, the contents of .arg(...) skipped.
QStringList literal_chains(const QList<Token> &t, int from, int to) {
    // A chain grows only while String tokens follow each other directly. "a %1\n" "b" gives one
    // entry "a %1\nb", while QStringLiteral("a") QStringLiteral("b") gives two, because a ")" lies
    // between them.
    QStringList chains;
    bool in_chain = false;
    for (int i = from; i < to; ++i) {
        if (t[i].kind == Token::Ident && t[i].text == QLatin1String("arg") && is(t, i - 1, ".") &&
            is(t, i + 1, "(")) {
            // The jump lands on the ")" closing .arg, and the loop's ++i moves past it. Resetting
            // in_chain makes a literal after .arg(...) start a new chain.
            i = closing_paren(t, i + 1);
            in_chain = false;
            continue;
        }
        if (t[i].kind == Token::String) {
            if (in_chain)
                chains.last() += t[i].text;
            else
                chains.append(t[i].text);
            in_chain = true;
        } else {
            in_chain = false;
        }
    }
    return chains;
}

struct SourceBoxes {
    QStringList titles;
    QStringList texts;
};

// Collects the literal titles and texts of every call in kBoxCalls. A call is an identifier
// directly followed by "(", so function declarations and definitions match too, but they add only
// the literals written in them. Arguments that are variables or other expressions without literals
// contribute nothing.
SourceBoxes box_literals(const QString &source) {
    SourceBoxes found;
    const QList<Token> t = tokenize(source);
    for (int i = 0; i + 1 < t.size(); ++i) {
        if (t[i].kind != Token::Ident || !is(t, i + 1, "("))
            continue;
        for (const BoxCall &call : kBoxCalls) {
            if (t[i].text != QLatin1String(call.name))
                continue;
            // For example, other::question fails here: "::" precedes it, but the token before is
            // not QMessageBox, so it counts as a bare call and question requires the member form.
            const bool member = is(t, i - 1, "::") && is(t, i - 2, "QMessageBox");
            if (member != call.qmessagebox_member)
                continue;
            // Split the arguments at the top-level commas.
            const int close = closing_paren(t, i + 1);
            QList<QPair<int, int>> args;
            // i + 2 is the first token after the call's "(". Commas inside nested brackets, such
            // as those of .arg(x, y), do not split because depth is above zero there.
            int arg_start = i + 2;
            int depth = 0;
            for (int k = i + 2; k < close; ++k) {
                const QString &x = t[k].text;
                if (t[k].kind == Token::Other && (x == "(" || x == "[" || x == "{"))
                    ++depth;
                else if (t[k].kind == Token::Other && (x == ")" || x == "]" || x == "}"))
                    --depth;
                else if (t[k].kind == Token::Other && x == "," && depth == 0) {
                    args.append({arg_start, k});
                    arg_start = k + 1;
                }
            }
            // The last argument ends at the closing parenthesis. An empty call f() still yields
            // one empty argument range.
            args.append({arg_start, close});
            // Indices past the argument count are skipped. For erase_data("Erase ?", 0x01, " Done
            // ", "erase_x") the texts come from arguments 0 and 2 and the title from argument 3.
            for (int a : call.title_args) {
                if (a < args.size())
                    found.titles += literal_chains(t, args[a].first, args[a].second);
            }
            for (int a : call.text_args) {
                if (a < args.size())
                    found.texts += literal_chains(t, args[a].first, args[a].second);
            }
        }
    }
    return found;
}

// Returns every literal chain of the source, whatever call or statement it sits in.
QStringList all_literals(const QString &source) {
    const QList<Token> t = tokenize(source);
    return literal_chains(t, 0, t.size());
}

// ---- matching guide lines and code lines ----

const QRegularExpression kGuidePlaceholder(QStringLiteral("<[^<>]+>"));

// Example: "<reason>" alone returns true. Such guide lines stand for a text put together at run
// time and are exempt from matching.
bool only_placeholder(const QString &guide_line) {
    return QString(guide_line).remove(kGuidePlaceholder).trimmed().isEmpty();
}

// A guide line as a pattern for a code line: <...> stands for %1, %2 ... (or %s, %u).
QRegularExpression line_pattern(const QString &guide_line) {
    // Builds an anchored regex from a guide line. For example, "Could not open the port <port>:
    // <reason>" escapes the plain parts and turns each <...> into %(\d+|l*[sdu]), so it matches
    // "Could not open the port %1: %2". The anchors make trailing spaces significant.
    QString pattern = QStringLiteral("^");
    int pos = 0;
    auto it = kGuidePlaceholder.globalMatch(guide_line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(guide_line.mid(pos, m.capturedStart() - pos));
        pattern += QStringLiteral("%(\\d+|l*[sdu])");
        pos = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(guide_line.mid(pos)) + QStringLiteral("$");
    return QRegularExpression(pattern);
}

// The pattern is built once here and tried against every code line.
bool any_line_matches(const QStringList &code_lines, const QString &guide_line) {
    const QRegularExpression pattern = line_pattern(guide_line);
    for (const QString &line : code_lines) {
        if (pattern.match(line).hasMatch())
            return true;
    }
    return false;
}

// Splits every text into lines and drops empty ones, so blank lines and trailing newlines never
// need a counterpart.
QStringList lines_of(const QStringList &texts) {
    QStringList lines;
    for (const QString &text : texts)
        lines += text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

// The returned names must equal the word after "Icon:" in the guide. NoIcon and any other value
// map to "None".
QString icon_name(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Critical:
        return QStringLiteral("Critical");
    case QMessageBox::Warning:
        return QStringLiteral("Warning");
    case QMessageBox::Question:
        return QStringLiteral("Question");
    case QMessageBox::Information:
        return QStringLiteral("Information");
    default:
        return QStringLiteral("None");
    }
}

// A line of a table text that is only filled-in values ("%1"): the guide says those in words.
bool only_filled_in(const QString &line) {
    // Removes each % followed by one digit and tests whether only whitespace is left. "%1" and "%1
    // %2" count as only filled in, but "Port %1" does not.
    return QString(line).remove(QRegularExpression(QStringLiteral("%\\d"))).trimmed().isEmpty();
}

// Whether a line of the guide's texts stands for `line` of a table text.
bool guide_has_line(const QStringList &guide_texts, const QString &line) {
    // Guide lines made only of placeholders are excluded, so they cannot stand in for a table
    // line.
    const QStringList lines = lines_of(guide_texts);
    return std::any_of(lines.begin(), lines.end(), [&](const QString &guide_line) {
        return !only_placeholder(guide_line) && line_pattern(guide_line).match(line).hasMatch();
    });
}

// Joins every product source into one text, so one tokenizer pass yields all literals for the
// guide-to-code check.
QString product_text() {
    QString all;
    for (const QString &file : product_sources())
        all += read_source(file) + QLatin1Char('\n');
    return all;
}

} // namespace

// Three checks compare both directions between guide and code. The guide's texts must be found
// among all source literals, each row of the box table must be listed in the guide, and each
// literal handed to a box call must be listed in the guide. The other slots pin down the tokenizer
// and the line patterns on hand-written input.
class TestGuideBoxes : public QObject {
    Q_OBJECT
private slots:
    // The reader of the sources, on hand-written code.
    void box_literals_from_code_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("texts");
        // The ":(" inside the title must not close the call's parenthesis. The escaped quotes and
        // \n must decode, and the literal inside .arg() must not be reported.
        QTest::newRow("show_box with joined literals and .arg")
            << QStringLiteral("show_box(QMessageBox::Critical, QStringLiteral(\"T :(\"),\n"
                              "  QStringLiteral(\"a %1\\n\" \"b \\\"c\\\"\").arg(x, "
                              "QStringLiteral(\"not shown\")));")
            << QStringList{QStringLiteral("T :(")} << QStringList{QStringLiteral("a %1\nb \"c\"")};
        QTest::newRow("texts handed on are not literals")
            << QStringLiteral("show_box(QMessageBox::Critical, title, error, this);")
            << QStringList() << QStringList();
        // Only the title of QMessageBox::question is a literal, since its text is the variable
        // question. The call through other:: must add nothing.
        QTest::newRow("QMessageBox::question, not a member of another class")
            << QStringLiteral("QMessageBox::question(this, QStringLiteral(\"Q\"), question, "
                              "QMessageBox::Yes | QMessageBox::No); other::question(a, \"x\", "
                              "\"y\");")
            << QStringList{QStringLiteral("Q")} << QStringList();
        // The list order follows kBoxCalls' argument order, argument 0 before 2, because QCOMPARE
        // compares lists in order.
        QTest::newRow("erase_data: question, success text, title")
            << QStringLiteral("erase_data(QStringLiteral(\"Erase ?\"), 0x01, "
                              "QStringLiteral(\" Done \"), QStringLiteral(\"erase_x\"));")
            << QStringList{QStringLiteral("erase_x")}
            << QStringList{QStringLiteral("Erase ?"), QStringLiteral(" Done ")};
        // Calls inside comments vanish in the tokenizer, and println_log is not in kBoxCalls.
        QTest::newRow("comments and other calls are left alone")
            << QStringLiteral("// show_box(a, \"no\", \"no\");\n/* show_box(a, \"no\", \"no\") */\n"
                              "println_log(QStringLiteral(\"log line\"));")
            << QStringList() << QStringList();
    }

    void box_literals_from_code() {
        QFETCH(QString, code);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, texts);
        const SourceBoxes found = box_literals(code);
        QCOMPARE(found.titles, titles);
        QCOMPARE(found.texts, texts);
    }

    void line_patterns_data() {
        QTest::addColumn<QString>("guide_line");
        QTest::addColumn<QString>("code_line");
        QTest::addColumn<bool>("matches");
        const auto row = [](const char *name, const char *guide, const char *code, bool match) {
            QTest::newRow(name) << QString::fromUtf8(guide) << QString::fromUtf8(code) << match;
        };
        row("same text", "Please select a Comport", "Please select a Comport", true);
        row("placeholders", "Could not open the port <port>: <reason>",
            "Could not open the port %1: %2", true);
        row("printf placeholder", "<n> blocks", "%u blocks", true);
        // A placeholder matches only a %-marker in the code line, never a concrete value like
        // COM3.
        row("a placeholder is not any text", "The connection to <port> was lost.",
            "The connection to COM3 was lost.", false);
        row("spaces count", "Done ", "Done", false);
        // "(" and ")" in the guide line are escaped, so they match themselves and not a regex
        // group.
        row("regex characters are plain", "Wrong :( (<x>).", "Wrong :( (%1).", true);
    }

    void line_patterns() {
        QFETCH(QString, guide_line);
        QFETCH(QString, code_line);
        QFETCH(bool, matches);
        QCOMPARE(line_pattern(guide_line).match(code_line).hasMatch(), matches);
    }

    // Requires at least ten entries and a title and a text in each, which catches a broken section
    // heading or entry format.
    void guide_lists_boxes() {
        const QList<GuideBox> boxes = guide_boxes(read_source(QStringLiteral("docs/guide.md")));
        QVERIFY(boxes.size() >= 10);
        for (const GuideBox &box : boxes) {
            QVERIFY2(!box.titles.isEmpty(), qPrintable(box.heading));
            QVERIFY2(!box.texts.isEmpty(), qPrintable(box.heading));
        }
    }

    // Titles must equal one whole literal chain. Each text line only has to match some line of
    // some literal, because one box text may be split over several literals or lines in the code.
    void every_guide_text_is_in_the_code() {
        const QStringList literals = all_literals(product_text());
        const QStringList code_lines = lines_of(literals);
        QStringList missing;
        for (const GuideBox &box : guide_boxes(read_source(QStringLiteral("docs/guide.md")))) {
            for (const QString &title : box.titles) {
                if (!literals.contains(title))
                    missing.append(box.heading + QStringLiteral(": title ") + title);
            }
            for (const QString &line : lines_of(box.texts)) {
                if (!only_placeholder(line) && !any_line_matches(code_lines, line))
                    missing.append(box.heading + QStringLiteral(": ") + line);
            }
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("In the guide but not in the code:\n") +
                            missing.join(QLatin1Char('\n'))));
    }

    // Values filled into a table text once, each where its number stands.
    void placeholders_filled_once_data() {
        // The rows require each %N to be replaced by the Nth value, counted from 1. A %2 inside a
        // value must not be filled in again, and a marker without a value must stay as it is.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("filled");
        QTest::newRow("in order") << "Could not open the port %1: %2" << QStringList{"COM3", "busy"}
                                  << "Could not open the port COM3: busy";
        QTest::newRow("a value holding %2 stays")
            << "%1 and %2" << QStringList{"50%2", "b"} << "50%2 and b";
        QTest::newRow("no value for %3") << "%1, %3" << QStringList{"a"} << "a, %3";
        QTest::newRow("no placeholder") << " Done " << QStringList() << " Done ";
    }
    void placeholders_filled_once() {
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        QFETCH(QString, filled);
        QCOMPARE(fill_placeholders(text, args), filled);
    }

    // Each box of the table the window shows its boxes from is in the guide: under an entry
    // with its title and icon, every line of its text (a piece of a text: anywhere).
    void every_box_of_the_table_is_in_the_guide() {
        // Table rows without a title are only checked line by line against the texts of all guide
        // entries. Rows with a title need one entry with that title and the same icon that holds
        // every line of the row's text.
        const QList<GuideBox> guide = guide_boxes(read_source(QStringLiteral("docs/guide.md")));
        QStringList all_guide_texts;
        for (const GuideBox &box : guide)
            all_guide_texts += box.texts;
        QStringList keys;
        QStringList missing;
        for (const BoxText &row : box_texts()) {
            const QString key = QString::fromUtf8(row.key);
            // Row keys must be unique, and each key names its row in the failure list.
            QVERIFY2(!keys.contains(key), qPrintable(QStringLiteral("two rows named ") + key));
            keys << key;
            const QStringList lines =
                QString::fromUtf8(row.text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (row.title == nullptr) {
                for (const QString &line : lines) {
                    if (!only_filled_in(line) && !guide_has_line(all_guide_texts, line))
                        missing << key + QStringLiteral(": ") + line;
                }
                continue;
            }
            const QString title = QString::fromUtf8(row.title);
            const QString icon = icon_name(row.icon);
            const bool listed = std::any_of(guide.begin(), guide.end(), [&](const GuideBox &g) {
                if (!g.titles.contains(title) || g.icon != icon)
                    return false;
                return std::all_of(lines.begin(), lines.end(), [&](const QString &line) {
                    return only_filled_in(line) || guide_has_line(g.texts, line);
                });
            });
            if (!listed)
                missing << key + QStringLiteral(": ") + title + QStringLiteral(" (") + icon +
                               QStringLiteral(") ") + QString::fromUtf8(row.text);
        }
        // At least twenty rows must exist, which guards against an empty or truncated table
        // passing by default.
        QVERIFY(keys.size() >= 20);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("In app/words/box_texts.cpp but not in docs/guide.md:\n") +
                            missing.join(QLatin1Char('\n'))));
    }

    void every_box_in_the_code_is_in_the_guide() {
        QStringList guide_titles;
        QStringList guide_lines;
        // Placeholder-only guide lines are left out, since their pattern would match any filled-in
        // line.
        for (const GuideBox &box : guide_boxes(read_source(QStringLiteral("docs/guide.md")))) {
            guide_titles += box.titles;
            for (const QString &line : lines_of(box.texts)) {
                if (!only_placeholder(line))
                    guide_lines.append(line);
            }
        }
        QStringList missing;
        int seen = 0;
        for (const QString &file : product_sources()) {
            const SourceBoxes found = box_literals(read_source(file));
            // seen counts every literal title and text found. If the reader or kBoxCalls stopped
            // finding calls, the test would otherwise pass with nothing to compare.
            seen += found.titles.size() + found.texts.size();
            for (const QString &title : found.titles) {
                if (!guide_titles.contains(title))
                    missing.append(file + QStringLiteral(": title ") + title);
            }
            for (const QString &line : lines_of(found.texts)) {
                if (only_filled_in(line))
                    continue; // a text put together elsewhere, told in words by the guide
                const bool listed = std::any_of(
                    guide_lines.begin(), guide_lines.end(), [&](const QString &guide_line) {
                        // The pattern is rebuilt for every pair of code line and guide line. That
                        // is quadratic work but keeps each match independent.
                        return line_pattern(guide_line).match(line).hasMatch();
                    });
                if (!listed)
                    missing.append(file + QStringLiteral(": ") + line);
            }
        }
        QVERIFY(seen >= 10); // the reader found the tool's boxes at all
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("Shown in a box but not in docs/guide.md:\n") +
                            missing.join(QLatin1Char('\n'))));
    }
};

KALVOR_PLAIN_TEST_MAIN(TestGuideBoxes)
#include "test_guide_boxes.moc"
