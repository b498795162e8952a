// Turns the manual's HTML into an A4 PDF: makepdf <in.html> <out.pdf>
// Runs at build time, without a display (QT_QPA_PLATFORM=offscreen).

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

namespace {

const char *const manualFont = "Noto Sans CJK JP";

int fail(const QString &message)
{
    std::fprintf(stderr, "makepdf: %s\n", qPrintable(message));
    return 1;
}

// The PDF writer names each glyph by the lowest code point that maps to it in
// the font. CJK fonts share glyphs between characters, so 生 came out as the
// Kangxi radical ⽣ and ・ as ‧: the page looks right, but searching and copying
// the text in a viewer fail. Point every such entry of the ToUnicode maps back
// at the character the manual really uses. Entries keep their length, so the
// file's offsets stay valid.
class UnicodeMapFixer
{
public:
    UnicodeMapFixer(const QString &text, const QList<QFont> &fonts)
    {
        for (const QChar ch : text)
            m_used.insert(ch.unicode());
        for (const QFont &font : fonts) {
            const QRawFont raw = QRawFont::fromFont(font);
            QHash<quint32, char16_t> byGlyph;
            for (const char16_t u : std::as_const(m_used)) {
                const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(u)));
                if (g.size() == 1 && g.front() != 0 && !byGlyph.contains(g.front()))
                    byGlyph.insert(g.front(), u);
            }
            m_fonts.append({raw, byGlyph});
        }
    }

    int fix(QByteArray &pdf) const
    {
        int fixed = 0;
        static const QRegularExpression map(QStringLiteral("beginbf(range|char)\\n(.*?)endbf(range|char)"),
                                            QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression entry(QStringLiteral("^(<[0-9A-Fa-f]{4}> <[0-9A-Fa-f]{4}> )?(.*)$"));
        static const QRegularExpression target(QStringLiteral("<([0-9A-Fa-f]{4})>"));
        const QString text = QString::fromLatin1(pdf);
        auto it = map.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const bool isRange = m.captured(1) == QLatin1String("range");
            qsizetype lineStart = m.capturedStart(2);
            const QStringList lines = m.captured(2).split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                // In a range the target follows the two source codes; a bfchar has one source.
                qsizetype skip = 0;
                if (isRange) {
                    const QRegularExpressionMatch e = entry.match(line);
                    skip = e.capturedLength(1);
                    // "<a> <b> <t>" with a != b means t, t+1, ...: leave those alone.
                    if (!line.contains(QLatin1Char('[')) && line.mid(1, 4) != line.mid(8, 4))
                        skip = line.size();
                } else {
                    skip = qMin<qsizetype>(7, line.size());
                }
                auto t = target.globalMatch(line, skip);
                while (t.hasNext()) {
                    const QRegularExpressionMatch tm = t.next();
                    const char16_t code = char16_t(tm.captured(1).toUInt(nullptr, 16));
                    const char16_t better = replacement(code);
                    if (better != code) {
                        const QByteArray hex = QByteArray::number(better, 16).toUpper().rightJustified(4, '0');
                        pdf.replace(lineStart + tm.capturedStart(1), 4, hex);
                        ++fixed;
                    }
                }
                lineStart += line.size() + 1;
            }
        }
        return fixed;
    }

private:
    char16_t replacement(char16_t code) const
    {
        if (code == 0 || m_used.contains(code))
            return code;
        for (const auto &f : m_fonts) {
            const QList<quint32> g = f.raw.glyphIndexesForString(QString(QChar(code)));
            if (g.size() == 1 && f.byGlyph.contains(g.front()))
                return f.byGlyph.value(g.front());
        }
        // A space glyph that the writer named after the tab.
        if (code == u'\t')
            return u' ';
        return code;
    }

    struct FontGlyphs {
        QRawFont raw;
        QHash<quint32, char16_t> byGlyph;
    };
    QSet<char16_t> m_used;
    QList<FontGlyphs> m_fonts;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: makepdf <in.html> <out.pdf>"));

    QFile in(args.at(1));
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(in.fileName(), in.errorString()));
    const QString html = QString::fromUtf8(in.readAll());

    // Without a Japanese font the manual would be boxes; better no manual than that.
    if (!QFontDatabase::families().contains(QLatin1String(manualFont)))
        return fail(QStringLiteral("font \"%1\" not found (Debian package fonts-noto-cjk)")
                        .arg(QLatin1String(manualFont)));

    QTextDocument doc;
    QFont font{QLatin1String(manualFont)};
    font.setPointSizeF(10);
    // Shaping would swap digits next to Latin letters (V2.4, MP4) for glyph
    // variants that have no character behind them in the PDF's text layer.
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(in).absolutePath() + QLatin1Char('/')));
    doc.setHtml(html);

    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        writer.setTitle(doc.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("Vidarno"));
        // print() paginates with 2 cm margins and numbers the pages.
        doc.print(&writer);
    }
    QFont bold = font;
    bold.setBold(true);
    UnicodeMapFixer(doc.toPlainText() + QStringLiteral("0123456789"), {font, bold}).fix(pdf);

    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    return 0;
}
