// The report as a PDF: A4 pages drawn by Qt's own PDF writer. The content is one text
// document laid out in the pages' body; every page gets a footer (program, date, page
// number), every page after the first a running head (model and address), and a group's
// table repeats its caption and column names on every page it continues on.

#include "report/Report.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>
#include <cmath>

// Lays a TReport out as A4 PDF pages. TDocument builds one QTextDocument through a cursor: a head
// with logo and title, the field table, the summary, one table per group, the notes and the
// signature table. It is laid out against the PDF writer at the body's size, and KeepTogether then
// pushes tables that would straddle a page break onto the next page. WritePdf sets up the writer
// and builds the document before it counts pages. For each page it draws the frame and paints that
// page's slice of the document into the body, and it commits the file only at the end.
static void InitReportResources() {
    Q_INIT_RESOURCE(report);
}

namespace kolva::report {

namespace {

// Resolution of the writer; Mm converts with it, so 1 mm is 600 / 25.4 ≈ 23.6 writer units.
constexpr int kDpi = 600;
// Millimetres in the writer's units (page size, margins, what the painter draws).
double Mm(double mm) {
    // For example, the side margin Mm(16) = 16 * 600 / 25.4 ≈ 378 units.
    return mm * kDpi / 25.4;
}
// Millimetres in the units the text layout scales to the writer's resolution (borders,
// cell paddings, images): pixels of a 96-dpi screen.
double Dx(double mm) {
    // Dx(25.4) = 96, Dx(0.25) ≈ 0.94; the layout scales these to the 600-dpi writer.
    return mm * 96 / 25.4;
}

// A4 and its margins.
constexpr double kPageWidth = 210, kPageHeight = 297;
// The body is 210 - 2 * 16 = 178 mm wide and 297 - 20 - 18 = 259 mm tall; DrawPageFrame puts the
// running head in the top margin and the footer in the bottom one.
constexpr double kSide = 16, kTop = 20, kBottom = 18;

// Ink is ordinary text, muted the labels and remarks, accent the group captions and origins, rule
// the borders, head fill the label cells, stripe every second setting row, warn what was not read
// or not written.
const QColor kInk(0x1f, 0x29, 0x33);
const QColor kMuted(0x5c, 0x67, 0x73);
const QColor kAccent(0x1c, 0x5c, 0xa6);
const QColor kRule(0xc5, 0xcf, 0xda);
const QColor kHeadFill(0xe6, 0xed, 0xf5);
const QColor kStripe(0xf5, 0xf7, 0xfa);
const QColor kWarn(0xb3, 0x26, 0x1e);

// Families in order of preference, so the first one installed is used; the style hint picks a
// sans-serif when none of them is.
QFont Font(double points, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QTextCharFormat Chars(double points, const QColor& colour = kInk, bool bold = false) {
    QTextCharFormat format;
    format.setFont(Font(points, bold));
    format.setForeground(colour);
    return format;
}

// The document the pages show, built with a cursor.
class TDocument {
public:
    // With no document margin, the body rectangle WritePdf passes is the only margin.
    explicit TDocument(const TReport& report) : report_(report), cursor_(&doc_) {
        doc_.setDocumentMargin(0);
        doc_.setDefaultFont(Font(9));
    }

    // Appends to the document through the one cursor, so a second call would add the content
    // again. The paint device is set first so fonts are measured at the writer's resolution, and
    // the page size makes the layout paginate at the body's height, which KeepTogether and
    // WritePdf rely on. The status width is measured before Group uses it.
    QTextDocument& Build(QPaintDevice* device, const QSizeF& body) {
        doc_.documentLayout()->setPaintDevice(device);
        doc_.setPageSize(body);
        statusWidth_ = StatusColumnPercent(device, body.width());
        Head();
        Fields();
        Summary();
        for (const TReportGroup& g : report_.groups)
            Group(g);
        Notes();
        Signatures();
        // Last, because it needs the finished layout.
        KeepTogether();
        return doc_;
    }

private:
    // `widths` are percentages of the body's width; `topMm` is the space above the table.
    QTextTableFormat TableFormat(const QList<double>& widths, double topMm) const {
        QTextTableFormat format;
        format.setBorderCollapse(true);
        format.setBorder(Dx(0.25));
        format.setBorderBrush(kRule);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(Dx(1.1));
        format.setCellSpacing(0);
        format.setTopMargin(Dx(topMm));
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        QList<QTextLength> constraints;
        for (double w : widths)
            constraints << QTextLength(QTextLength::PercentageLength, w);
        format.setColumnWidthConstraints(constraints);
        return format;
    }

    // The cell keeps its other format properties; only its background is set.
    static void Fill(QTextTable* table, int row, int column, const QColor& colour) {
        QTextTableCell cell = table->cellAt(row, column);
        QTextTableCellFormat format = cell.format().toTableCellFormat();
        format.setBackground(colour);
        cell.setFormat(format);
    }

    // `whole`: the text is never broken over lines (a status word such as "Okunamadı" would
    // otherwise lose its last letters to the next line in a narrow column); its column is
    // then at least as wide as the text.
    static void Text(QTextTable* table, int row, int column, const QString& text,
                     const QTextCharFormat& format, Qt::Alignment align = Qt::AlignLeft,
                     bool whole = false) {
        // The cells are still empty here, so the text and block format go into the cell's first
        // block.
        QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
        QTextBlockFormat block;
        block.setAlignment(align);
        block.setNonBreakableLines(whole);
        cursor.setBlockFormat(block);
        cursor.insertText(text, format);
    }

    // Logo on the left; title, what it is, and the date on the right; a rule below.
    void Head() {
        QTextTableFormat format;
        format.setBorder(0);
        format.setCellPadding(0);
        format.setCellSpacing(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 42),
                                          QTextLength(QTextLength::PercentageLength, 58)});
        // A borderless one-row grid, 42 % for the logo and 58 % for the title.
        QTextTable* table = cursor_.insertTable(1, 2, format);

        // InitReportResources sits outside the namespace because Q_INIT_RESOURCE has to be used at
        // global scope; it registers the resource before the logo is loaded.
        InitReportResources();
        QImage logo(QStringLiteral(":/report/logo.png"));
        // Without the logo the left cell stays empty and the rest of the head is unchanged.
        if (!logo.isNull()) {
            // Flattened on white: the page needs no transparency.
            QImage flat(logo.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            // The temporary painter ends with this statement, so the drawing is finished before
            // `flat` is stored.
            QPainter(&flat).drawImage(0, 0, logo);
            doc_.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("kolva:logo")),
                             flat);
            QTextImageFormat image;
            image.setName(QStringLiteral("kolva:logo"));
            image.setWidth(Dx(45));
            // The height keeps the logo's proportions: a 400 × 100 image becomes 45 mm wide and
            // 11.25 mm tall.
            image.setHeight(Dx(45) * logo.height() / logo.width());
            table->cellAt(0, 0).firstCursorPosition().insertImage(image);
        }
        QTextCursor right = table->cellAt(0, 1).firstCursorPosition();
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignRight);
        right.setBlockFormat(block);
        // The Turkish locale upper-cases "i" as "İ", so the title becomes "DEVREYE ALMA RAPORU".
        right.insertText(QLocale(QLocale::Turkish).toUpper(Title()), Chars(17, kAccent, true));
        // Each new line reuses the right-aligned block format.
        right.insertBlock(block);
        right.insertText(QStringLiteral("Cihaz ayarlarının kaydı"), Chars(9.5, kMuted));
        right.insertBlock(block);
        right.insertText(DateText(report_.created), Chars(9.5, kMuted));

        // Leaves the table, so the next block follows it.
        cursor_.movePosition(QTextCursor::End);
        QTextBlockFormat rule;
        rule.setTopMargin(Dx(2));
        // A block with a full-width trailing horizontal rule draws the line under the head.
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                         QTextLength(QTextLength::PercentageLength, 100));
        cursor_.insertBlock(rule);
    }

    // The head's fields, two to a row: label, value, label, value.
    void Fields() {
        const QList<TReportField>& fields = report_.fields;
        // Rows round up: 5 fields take 3 rows.
        const int rows = int(fields.size() + 1) / 2;
        QTextTable* table = cursor_.insertTable(rows, 4, TableFormat({17, 33, 17, 33}, 2));
        for (int i = 0; i < fields.size(); ++i) {
            // Field i goes to row i / 2, column 0 or 2: field 3 lands in row 1, column 2.
            const int row = i / 2, column = (i % 2) * 2;
            Fill(table, row, column, kHeadFill);
            Text(table, row, column, fields[i].label, Chars(8.5, kMuted));
            // The first two fields, the model and the address, are bold.
            Text(table, row, column + 1, fields[i].value, Chars(9.5, kInk, i < 2));
        }
        // With an odd count the last row's right half is empty; merging columns 1 to 3 lets the
        // last value use it (5 fields: row 2).
        if (fields.size() % 2 == 1) table->mergeCells(rows - 1, 1, 1, 3);
        cursor_.movePosition(QTextCursor::End);
    }

    void Summary() {
        QTextBlockFormat block;
        block.setTopMargin(Dx(4));
        cursor_.insertBlock(block);
        const int settings = report_.SettingCount();
        cursor_.insertText(QStringLiteral("Raporda %1 cihazının %2 gruptaki %3 ayarı yer alıyor. ")
                               .arg(report_.model)
                               .arg(report_.groups.size())
                               .arg(settings),
                           Chars(9.5));
        const int differing = report_.DifferingCount();
        const int notRead = report_.NotReadCount();
        // Three cases: nothing differs and all was read; nothing differs but some were not read,
        // so only the read ones can be said to be at default; or the count of differing settings.
        cursor_.insertText(differing == 0 && notRead == 0
                               ? QStringLiteral("Bütün ayarlar katalogdaki varsayılan değerinde.")
                           : differing == 0
                               ? QStringLiteral("Okunan ayarlar katalogdaki varsayılan değerinde.")
                               : QStringLiteral("%1 ayar varsayılan değerinden farklı (kalın "
                                                "yazılı, \"Farklı\" ile işaretli).")
                                     .arg(differing),
                           Chars(9.5));
        // Each warning starts its own block, in bold warn colour.
        if (notRead > 0) {
            cursor_.insertBlock();
            cursor_.insertText(QStringLiteral("Dikkat: %1 ayarın değeri okunamadı (\"Okunamadı\" "
                                              "ile işaretli); bu rapor onların değerini "
                                              "göstermiyor.")
                                   .arg(notRead),
                               Chars(9.5, kWarn, true));
        }
        if (const int changed = report_.ChangedCount(); changed > 0) {
            cursor_.insertBlock();
            cursor_.insertText(QStringLiteral("Dikkat: %1 ayar programda değiştirildi ancak "
                                              "cihaza yazılmadı (\"Yazılmadı\" ile işaretli); "
                                              "cihazdaki değerleri farklı olabilir.")
                                   .arg(changed),
                               Chars(9.5, kWarn, true));
        }
    }

    // The short statuses, each kept on one line; a longer remark (where a value came from,
    // an edit made in the file) breaks over lines like any text.
    static QStringList StatusWords() {
        // "Durum", the column's name, is drawn whole too and so must fit.
        return {QStringLiteral("Okunamadı"), QStringLiteral("Dosyada yok"),
                QStringLiteral("Yazılmadı"), QStringLiteral("Farklı"), QStringLiteral("Durum")};
    }

    // The status column is as wide as its widest word in the fonts at hand, so each one
    // fits on its line (at least the 12 % it always had).
    static double StatusColumnPercent(QPaintDevice* device, double bodyWidth) {
        // Measured on the writer, so the widths are in the same units as `bodyWidth`.
        double widest = 0;
        for (const QString& word : StatusWords())
            widest =
                std::max(widest, QFontMetricsF(Font(8.5, true), device).horizontalAdvance(word));
        widest = std::max(
            widest,
            QFontMetricsF(Font(8), device).horizontalAdvance(QStringLiteral("Salt okunur")));
        // The cell's paddings and borders, and a little room for the layout's rounding.
        const double cell = widest + Mm(2 * 1.1 + 0.25 + 1.5);
        // For example, a widest word of 600 units plus Mm(3.95) ≈ 93 gives 693; 100 * 693 / 4205
        // (178 mm) ≈ 16.5, ceiled to 17 %, inside the 12 to 20 bounds.
        return std::clamp(std::ceil(100.0 * cell / bodyWidth), 12.0, 20.0);
    }

    void Group(const TReportGroup& g) {
        // The caption row and the column names, then one row per setting.
        const int rows = 2 + int(g.rows.size());
        // The setting's caption takes what the status column leaves of 58 %; the four widths add
        // up to 100.
        QTextTableFormat format = TableFormat({58 - statusWidth_, 21, 21, statusWidth_}, 5);
        format.setHeaderRowCount(2); // caption and column names again on a new page
        QTextTable* table = cursor_.insertTable(rows, 4, format);
        // Kept for KeepTogether.
        tables_ << table;
        // The caption spans all four columns.
        table->mergeCells(0, 0, 1, 4);
        Fill(table, 0, 0, kAccent);
        Text(table, 0, 0, g.caption, Chars(10, Qt::white, true));
        const QStringList heads{QStringLiteral("Ayar"), QStringLiteral("Değer"),
                                QStringLiteral("Varsayılan"), QStringLiteral("Durum")};
        for (int c = 0; c < 4; ++c) {
            Fill(table, 1, c, kHeadFill);
            // Of the column names, only "Durum" is kept on one line.
            Text(table, 1, c, heads[c], Chars(8.5, kInk, true), Qt::AlignLeft, c == 3);
        }
        for (int i = 0; i < g.rows.size(); ++i) {
            const TReportRow& r = g.rows[i];
            const int row = 2 + i;
            // Every second setting row, starting with the second, is striped.
            if (i % 2 == 1)
                for (int c = 0; c < 4; ++c)
                    Fill(table, row, c, kStripe);
            Text(table, row, 0, r.caption, Chars(9));
            // With no value, the value column says why: "(dosyada yok)" when the status says the
            // file had none, "(okunamadı)" otherwise.
            if (r.notRead) {
                QTextCharFormat missing = Chars(8.5, kWarn);
                missing.setFontItalic(true);
                Text(table, row, 1,
                     r.status == u"Dosyada yok" ? QStringLiteral("(dosyada yok)")
                                                : QStringLiteral("(okunamadı)"),
                     missing, Qt::AlignLeft, true);
            } else if (r.shown.isEmpty()) {
                QTextCharFormat empty = Chars(8.5, kMuted);
                empty.setFontItalic(true);
                Text(table, row, 1, QStringLiteral("(boş)"), empty);
            } else {
                // An unwritten edit is in warn colour, a value differing from the default in bold.
                Text(table, row, 1, r.shown, Chars(9, r.changed ? kWarn : kInk, r.differs));
            }
            // Read-only settings show a dash instead of a default.
            Text(table, row, 2, r.readOnly ? QStringLiteral("—") : r.defaultShown,
                 Chars(8.5, kMuted));
            QString status = r.status;
            QTextCharFormat statusFormat = Chars(8.5, kWarn, true);
            // When the remark is the origin, it gets smaller accent text. A differing value gets
            // "Farklı; " in front, since the remark would otherwise hide that it differs. Other
            // remarks such as "Yazılmadı" keep bold warn colour. An empty remark becomes "Farklı"
            // or "Salt okunur".
            if (!r.origin.isEmpty() && status == r.origin) {
                // the value came from elsewhere than the head says, and, when it differs,
                // that too
                if (r.differs) status = QStringLiteral("Farklı; ") + status;
                statusFormat = Chars(8, kAccent, r.differs);
            } else if (status.isEmpty() && r.differs) {
                status = QStringLiteral("Farklı");
                statusFormat = Chars(8.5, kAccent, true);
            } else if (status.isEmpty() && r.readOnly) {
                status = QStringLiteral("Salt okunur");
                statusFormat = Chars(8, kMuted);
            }
            // Only the known short words are kept whole; an origin, even with "Farklı; " in front,
            // wraps in the column.
            Text(table, row, 3, status, statusFormat, Qt::AlignLeft,
                 StatusWords().contains(status) || status == u"Salt okunur");
        }
        cursor_.movePosition(QTextCursor::End);
    }

    void Notes() {
        // A copy, so the legend is added without touching the report.
        QStringList notes = report_.notes;
        notes << QStringLiteral("Farklı: değer katalogdaki varsayılan değerden farklı. "
                                "Yazılmadı: değer programda değiştirildi, cihaza yazılmadı. "
                                "Salt okunur: cihazın kendi bilgisi, ayarlanamaz. "
                                "Okunamadı / Dosyada yok: değeri cihazdan okunamadı ya da "
                                "dosyada yoktu; bu rapor bir değerini göstermiyor. Satırda "
                                "başka bir kaynak (\"Dosyadan\", \"Cihazdan okundu ...\") "
                                "yazılıysa değer, başlıktaki kaynaktan değil oradan gelir.");
        QTextBlockFormat block;
        block.setTopMargin(Dx(4));
        // The first note is 4 mm below the tables, each later one 1 mm below the one before.
        for (const QString& note : notes) {
            cursor_.insertBlock(block);
            cursor_.insertText(note, Chars(8, kMuted));
            block.setTopMargin(Dx(1));
        }
    }

    // Two columns to sign: who commissioned the device, who accepted it.
    void Signatures() {
        QTextTableFormat format;
        format.setBorder(0);
        format.setCellPadding(Dx(1.5));
        format.setCellSpacing(0);
        format.setTopMargin(Dx(9));
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 46),
                                          QTextLength(QTextLength::PercentageLength, 8),
                                          QTextLength(QTextLength::PercentageLength, 46)});
        // Four rows per side: the heading, then name, date and signature lines; the 8 % middle
        // column is only a gap.
        QTextTable* table = cursor_.insertTable(4, 3, format);
        signatures_ = table;
        const QString who[] = {QStringLiteral("Devreye Alan"), QStringLiteral("Teslim Alan")};
        const QString lines[] = {QStringLiteral("Ad Soyad"), QStringLiteral("Tarih"),
                                 QStringLiteral("İmza")};
        for (int side = 0; side < 2; ++side) {
            const int column = side * 2;
            Text(table, 0, column, who[side], Chars(9.5, kInk, true));
            for (int i = 0; i < 3; ++i) {
                QTextTableCell cell = table->cellAt(1 + i, column);
                QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                // The bottom border is the line to write on.
                cellFormat.setBottomBorder(Dx(0.25));
                cellFormat.setBottomBorderBrush(kMuted);
                cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                // The signature line gets 9 mm of room above it, the name and date 5 mm.
                cellFormat.setTopPadding(Dx(i == 2 ? 9 : 5));
                cell.setFormat(cellFormat);
                Text(table, 1 + i, column, lines[i] + u':', Chars(8.5, kMuted));
            }
        }
        cursor_.movePosition(QTextCursor::End);
    }

    // A group's caption is not left alone at the foot of a page, nor the signatures split:
    // such a table starts on the next page.
    void KeepTogether() {
        // The layout paginates at the page size's height, so a block's top divided by it is its
        // page index.
        QAbstractTextDocumentLayout* layout = doc_.documentLayout();
        const double page = doc_.pageSize().height();
        auto pageOf = [&](QTextTable* table, int row) {
            const QTextBlock block = table->cellAt(row, 0).firstCursorPosition().block();
            return int(layout->blockBoundingRect(block).top() / page);
        };
        QList<QTextTable*> tables = tables_;
        tables << signatures_;
        for (QTextTable* table : tables) {
            // For a group, the caption, the column names and the first two settings (fewer if the
            // group is shorter) must share a page; the signature table must fit whole.
            const int last = table == signatures_ ? table->rows() - 1 : qMin(table->rows() - 1, 3);
            // Tables are checked in document order, each against the layout as earlier breaks have
            // left it.
            if (pageOf(table, 0) == pageOf(table, last)) continue;
            QTextTableFormat format = table->format();
            // The break moves the whole table to the next page.
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            table->setFormat(format);
        }
    }

    const TReport& report_;
    QTextDocument doc_;
    QTextCursor cursor_;
    QList<QTextTable*> tables_;
    QTextTable* signatures_ = nullptr;
    // Used only until Build measures the column.
    double statusWidth_ = 12; // percent of the body
};

// Running head (after the first page) and footer of page `index` of `count`.
void DrawPageFrame(QPainter& painter, const TReport& report, int index, int count) {
    // In writer units: 16 mm and 194 mm from the left edge.
    const double left = Mm(kSide), right = Mm(kPageWidth - kSide);
    painter.setPen(QPen(kRule, Mm(0.2)));
    // Only from the second page; the first has the full head.
    if (index > 0) {
        // The base line is 14 mm from the top. The name and the model with its address sit in a 5
        // mm box ending there, and the rule is 1.5 mm below.
        const double base = Mm(kTop - 6);
        painter.drawLine(QPointF(left, base + Mm(1.5)), QPointF(right, base + Mm(1.5)));
        painter.setFont(Font(8));
        painter.setPen(kMuted);
        painter.drawText(QRectF(left, base - Mm(5), right - left, Mm(5)),
                         Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("KOLVA · ") + Title());
        painter.drawText(QRectF(left, base - Mm(5), right - left, Mm(5)),
                         Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("%1 · Adres %2").arg(report.model, report.address));
        // The drawn text set a text colour; the footer's rule needs the rule pen again.
        painter.setPen(QPen(kRule, Mm(0.2)));
    }
    // The footer starts 297 - 18 + 6 = 285 mm from the top, with its rule at 283.5 mm and its text
    // in the 5 mm below.
    const double foot = Mm(kPageHeight - kBottom + 6);
    painter.drawLine(QPointF(left, foot - Mm(1.5)), QPointF(right, foot - Mm(1.5)));
    painter.setFont(Font(8));
    painter.setPen(kMuted);
    painter.drawText(QRectF(left, foot, right - left, Mm(5)), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("KOLVA Ayar Sihirbazı %1 · %2")
                         .arg(QStringLiteral(KOLVA_VERSION_TEXT), DateText(report.created)));
    painter.drawText(QRectF(left, foot, right - left, Mm(5)), Qt::AlignRight | Qt::AlignTop,
                     QStringLiteral("Sayfa %1 / %2").arg(index + 1).arg(count));
}

} // namespace

bool WritePdf(const TReport& report, const QString& fileName, QString* error) {
    // QSaveFile writes to a temporary file and replaces `fileName` only on commit, so any early
    // return leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QDir::toNativeSeparators(fileName) + QStringLiteral(": ") + file.errorString();
        return false;
    }
    {
        // The inner scope ends the painter and the writer before the file is committed.
        QPdfWriter pdf(&file);
        pdf.setResolution(kDpi);
        // No page margins: the painter's coordinates cover the whole sheet, and `body` and
        // DrawPageFrame place everything by hand.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        pdf.setTitle(
            QStringLiteral("%1 – %2, adres %3").arg(Title(), report.model, report.address));
        pdf.setCreator(
            QStringLiteral("KOLVA Ayar Sihirbazı %1").arg(QStringLiteral(KOLVA_VERSION_TEXT)));

        // The body rectangle, in writer units.
        const QRectF body(Mm(kSide), Mm(kTop), Mm(kPageWidth - 2 * kSide),
                          Mm(kPageHeight - kTop - kBottom));
        TDocument content(report);
        QTextDocument& doc = content.Build(&pdf, body.size());
        // Counted from the layout Build paginated at the body's height.
        const int pages = doc.pageCount();

        QPainter painter;
        // The painter starts only after the layout is built; on failure nothing is committed.
        if (!painter.begin(&pdf)) {
            *error = QDir::toNativeSeparators(fileName) + QStringLiteral(": PDF oluşturulamadı");
            return false;
        }
        for (int i = 0; i < pages; ++i) {
            // Each page after the first needs its own new page.
            if (i > 0) pdf.newPage();
            DrawPageFrame(painter, report, i, pages);
            painter.save();
            // Page i's slice of the document starts at y = i * body height; the translation maps
            // it to the top of the body.
            painter.translate(body.left(), body.top() - i * body.height());
            QAbstractTextDocumentLayout::PaintContext context;
            // The clip is in document coordinates and keeps neighbouring pages' content out of the
            // margins.
            context.clip = QRectF(0, i * body.height(), body.width(), body.height());
            // Text without its own colour is drawn in ink.
            context.palette.setColor(QPalette::Text, kInk);
            doc.documentLayout()->draw(&painter, context);
            painter.restore();
        }
        painter.end();
    }
    // Renames the temporary file over `fileName`; if that fails the old file stays and the error
    // is reported.
    if (file.commit()) return true;
    *error = QDir::toNativeSeparators(fileName) + QStringLiteral(": ") + file.errorString();
    return false;
}

} // namespace kolva::report
