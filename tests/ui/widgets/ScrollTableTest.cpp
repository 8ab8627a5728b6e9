// The vertical scroller and the scroll table, played as the front end does:
// fill, lay out, scroll with buttons, wheel and thumb, click rows.
#include "WidgetFixture.h"

#include "engine/core/math/Matrix.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/text/TextMeasurer.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/VScroller.h"

namespace widgettest {
namespace {

using Brak::UI::JButton;
using Brak::UI::JScrollTable;
using Brak::UI::JVScroller;

// The list's rows are 20 px apart from y 20; its thumb (x 260..280) is
// 20 px tall on a 100 px track.
float rowY(int visibleRow) { return 30.0f + 20.0f * float(visibleRow); }
constexpr float rowX = 60;
constexpr float upX = 240, upY = 30, downX = 240, downY = 110;

float translationY(const JNode& node) { return node.getTransformSlot().getValueOr(Brak::CMatrix::identity())._42; }
float translationX(const JNode& node) { return node.getTransformSlot().getValueOr(Brak::CMatrix::identity())._41; }

Brak::JTextSheetImage* textOf(const Brak::JPictureSheet* cell)
{
    return dynamic_cast<Brak::JTextSheetImage*>(cell->getImage().get());
}

void fill(JScrollTable& table, int rows)
{
    for (int r = 0; r < rows; ++r) {
        table.setCellText(r, 0, "Row " + std::to_string(r));
        table.setCellText(r, 1, "x");
    }
    table.layout();
}

class ScrollTableTest : public WidgetTest {
protected:
    CRefPtr<JScrollTable> list()
    {
        loadWidgets();
        return widget<JScrollTable>("list");
    }
    // A thumb of its own, pressed when asked: its hit node is the hovered
    // node and the input flag is up.
    CRefPtr<JButton> thumbButton()
    {
        CRefPtr<JButton> thumb = new JButton();
        CRefPtr<JNode> hit = new JNode();
        thumb->setLayerNode(hit.get());
        hits.push_back(hit);
        return thumb;
    }
    void sample(float x, float y, bool down)
    {
        at(x, y);
        if (down)
            input.press();
        else
            input.release();
        Brak::UI::sampleInput();
    }
    void pressThumb(JButton& thumb, float x, float y)
    {
        sample(x, y, true);
        CRefPtr<JNode> hit;
        Brak::UI::setHoveredNode(thumb.getLayerNode(hit).get());
        Brak::UI::setInputEnabled(1);
        thumb.update();
        Brak::UI::setHoveredNode(nullptr);
    }
    std::vector<CRefPtr<JNode>> hits;
};

TEST_F(ScrollTableTest, PageClicksOnTheTrack)
{
    struct Case {
        std::int32_t position;
        float x, y;
        std::int32_t expected;
        bool changed;
    };
    // 30 rows, 10 visible: range 20, 4 px per row on an 80 px track.
    const Case cases[] = {
        {12, 270, 110, 20, true}, // below the thumb on the last page: the end
        {5, 270, 110, 15, true},  // below: one page down
        {5, 270, 40, 15, true},   // at the thumb's top counts as below
        {12, 270, 30, 2, true},   // above: one page up
        {5, 270, 25, 0, true},    // above, less than a page from the top
        {5, 280, 110, 5, false},  // max x is outside
        {5, 270, 120, 5, false},  // max y is outside
        {5, 259, 110, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
        JVScroller scroller;
        scroller.thumb = thumbButton();
        scroller.trackBox = {{260, 20, 0}, {280, 120, 0}};
        scroller.trackLength = 80;
        std::int32_t position = c.position;
        sample(c.x, c.y, true);
        EXPECT_EQ(scroller.update(position, 10, 30), c.changed);
        EXPECT_EQ(position, c.expected);
        EXPECT_FLOAT_EQ(translationY(*scroller.thumb), c.changed ? float(c.expected) * 4.0f : float(c.position) * 4.0f);
        EXPECT_TRUE(scroller.thumb->isEnabled());
    }
}

TEST_F(ScrollTableTest, APageClickActsOncePerPress)
{
    JVScroller scroller;
    scroller.thumb = thumbButton();
    scroller.trackBox = {{260, 20, 0}, {280, 120, 0}};
    scroller.trackLength = 80;
    std::int32_t position = 0;
    sample(270, 110, true);
    EXPECT_TRUE(scroller.update(position, 10, 30));
    EXPECT_EQ(position, 10);
    for (int held = 0; held < 3; ++held)
        EXPECT_FALSE(scroller.update(position, 10, 30));
    EXPECT_EQ(position, 10);
    sample(270, 110, false);
    EXPECT_FALSE(scroller.update(position, 10, 30));
    sample(270, 110, true);
    EXPECT_TRUE(scroller.update(position, 10, 30));
    EXPECT_EQ(position, 20);
}

TEST_F(ScrollTableTest, NothingToScrollDisablesTheThumb)
{
    for (const std::int32_t total : {10, 4}) {
        JVScroller scroller;
        scroller.thumb = thumbButton();
        scroller.trackBox = {{260, 20, 0}, {280, 120, 0}};
        scroller.trackLength = 80;
        scroller.thumb->setTransform(Brak::CMatrix::createTranslation({0, 40, 0}));
        scroller.dragging = true;
        std::int32_t position = 0;
        sample(270, 110, true);
        EXPECT_FALSE(scroller.update(position, 10, total));
        EXPECT_EQ(position, 0);
        EXPECT_FALSE(scroller.thumb->isEnabled());
        EXPECT_FLOAT_EQ(translationY(*scroller.thumb), 0.0f);
        EXPECT_TRUE(scroller.dragging);
    }
}

TEST_F(ScrollTableTest, AThumbAsTallAsItsTrackDragsNothing)
{
    JVScroller scroller;
    scroller.thumb = thumbButton();
    scroller.trackBox = {{260, 20, 0}, {280, 120, 0}};
    scroller.trackLength = 0;
    std::int32_t position = 3;
    pressThumb(*scroller.thumb, 270, 30);
    EXPECT_FALSE(scroller.update(position, 10, 30)); // the drag starts
    EXPECT_TRUE(scroller.dragging);
    for (const float y : {0.0f, 70.0f, 400.0f}) {
        sample(270, y, true);
        EXPECT_FALSE(scroller.update(position, 10, 30));
        EXPECT_EQ(position, 3);
        EXPECT_FLOAT_EQ(translationY(*scroller.thumb), 0.0f);
    }
}

TEST_F(ScrollTableTest, DraggingTheThumbAboveAndBelowTheTrack)
{
    CRefPtr<JScrollTable> table = list();
    fill(*table, 30);
    ASSERT_NE(table->getScroller(), nullptr);
    JButton& thumb = *table->getScroller()->thumb;
    EXPECT_FLOAT_EQ(table->getScroller()->trackLength, 80.0f);

    input.frame();
    at(270, 30);
    input.press().frame();
    EXPECT_TRUE(table->getScroller()->dragging);
    EXPECT_EQ(table->getFirstRow(), 0); // a drag starts without moving

    // 25 positions on 80 px, 3.2 px each: the row follows the pointer, the
    // thumb keeps the 10 px grab offset.
    at(270, 62);
    input.frame();
    EXPECT_EQ(table->getFirstRow(), 13);
    EXPECT_FLOAT_EQ(translationY(thumb), 32.0f);
    at(270, 2);
    input.frame();
    EXPECT_EQ(table->getFirstRow(), 0);
    EXPECT_FLOAT_EQ(translationY(thumb), 0.0f);
    at(270, 400);
    input.frame();
    EXPECT_EQ(table->getFirstRow(), 25);
    EXPECT_FLOAT_EQ(translationY(thumb), 80.0f);

    input.release().frame();
    EXPECT_FALSE(table->getScroller()->dragging);
    EXPECT_EQ(table->getFirstRow(), 25);
}

TEST_F(ScrollTableTest, UpAndDownButtonsStopAtTheEnds)
{
    CRefPtr<JScrollTable> table = list();
    Brak::UI::getHooks().scrollTable1 = &countHook;
    fill(*table, 12);
    input.frame();
    EXPECT_TRUE(pageButton("list_down")->isEnabled());
    for (int i = 0; i < 9; ++i)
        clickAt(downX, downY);
    EXPECT_EQ(table->getFirstRow(), 7);
    clickAt(upX, upY);
    EXPECT_EQ(table->getFirstRow(), 6);
    EXPECT_GE(hookCount(), 10);

    table->clear();
    fill(*table, 4);
    input.frame();
    EXPECT_FALSE(pageButton("list_down")->isEnabled());
    EXPECT_FALSE(pageButton("list_up")->isEnabled());
    clickAt(downX, downY);
    EXPECT_EQ(table->getFirstRow(), 0);
}

TEST_F(ScrollTableTest, TheWheelScrollsOnlyOverTheRows)
{
    CRefPtr<JScrollTable> table = list();
    fill(*table, 12);
    // The rows' hover comes from their last update: rest on them first.
    at(rowX, rowY(4));
    input.frame();
    input.wheel(-3).frame();
    EXPECT_EQ(table->getFirstRow(), 3);
    input.wheel(-30).frame();
    EXPECT_EQ(table->getFirstRow(), 7);
    input.wheel(2).frame();
    EXPECT_EQ(table->getFirstRow(), 5);
    at(400, 300);
    input.frame();
    input.wheel(5).frame();
    EXPECT_EQ(table->getFirstRow(), 5);
}

TEST_F(ScrollTableTest, AClickSelectsTheRowOnce)
{
    CRefPtr<JScrollTable> table = list();
    Brak::UI::getHooks().scrollTable2 = &countHook;
    int events = 0;
    std::int32_t reported = -2;
    table->OnChangeSelected.subscribe([&] {
        ++events;
        reported = table->selectedRow;
    });
    fill(*table, 10);
    at(rowX, rowY(0));
    input.frame();
    input.wheel(-3).frame();
    ASSERT_EQ(table->getFirstRow(), 3);

    clickAt(rowX, rowY(2));
    EXPECT_EQ(table->selectedRow, 5);
    EXPECT_TRUE(table->selectedByUser);
    EXPECT_EQ(hookCount(), 1);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(reported, 5);
    clickAt(rowX, rowY(2));
    EXPECT_EQ(hookCount(), 1);
    EXPECT_EQ(events, 1);

    // The selection survives scrolling and shows in row 1's colour in the
    // slot that shows it.
    input.wheel(3).frame();
    EXPECT_EQ(table->getFirstRow(), 0);
    EXPECT_EQ(table->selectedRow, 5);
    const auto& cells = table->getCells();
    for (std::size_t slot = 0; slot < 5; ++slot)
        EXPECT_EQ(textOf(cells[slot * 2].get())->colour, 0xFFFFFFFFu) << slot;
    input.wheel(-1).frame();
    EXPECT_EQ(table->getFirstRow(), 1);
    EXPECT_EQ(textOf(cells[4 * 2].get())->text, "Row 5");
    EXPECT_EQ(textOf(cells[4 * 2].get())->colour, 0xFFFFFF00u);
    EXPECT_EQ(textOf(cells[3 * 2].get())->colour, 0xFFFFFFFFu);

    // A click beyond the filled rows selects nothing.
    table->clear();
    fill(*table, 2);
    input.frame();
    EXPECT_EQ(reported, -1); // clear reported -1 once
    EXPECT_EQ(events, 2);
    clickAt(rowX, rowY(3));
    EXPECT_EQ(table->selectedRow, -1);
    EXPECT_EQ(events, 2);
    clickAt(rowX, rowY(1));
    EXPECT_EQ(table->selectedRow, 1);
    EXPECT_EQ(events, 3);
}

TEST_F(ScrollTableTest, ClearReportsMinusOneOnTheNextUpdate)
{
    CRefPtr<JScrollTable> table = list();
    std::vector<std::int32_t> reported;
    table->OnChangeSelected.subscribe([&] { reported.push_back(table->selectedRow); });
    fill(*table, 6);
    table->setSelected(2);
    input.frame();
    const std::size_t nodes = table->getCells().size();
    table->clear();
    EXPECT_EQ(table->getRowCount(), 0);
    EXPECT_EQ(table->getCells().size(), nodes); // the nodes stay for the next rows
    input.frames(2);
    EXPECT_EQ(reported, (std::vector<std::int32_t>{2, -1}));
    for (const auto& cell : table->getCells())
        EXPECT_FALSE(cell->isVisible());
}

TEST_F(ScrollTableTest, DisabledRowsCannotBeSelectedAndShowTheDisabledColour)
{
    CRefPtr<JScrollTable> table = list();
    fill(*table, 6);
    table->setRowEnabled(1, false);
    table->layout();
    const auto& cells = table->getCells();
    EXPECT_EQ(textOf(cells[2].get())->colour, 0xFF808080u);
    EXPECT_EQ(textOf(cells[3].get())->colour, 0xFF808080u);
    clickAt(rowX, rowY(1));
    EXPECT_EQ(table->selectedRow, -1);

    table->setDisabledColor(0xFF102030u);
    table->layout();
    EXPECT_EQ(textOf(cells[2].get())->colour, 0xFF102030u);
    // Filling a row enables it again.
    table->setCellText(1, 0, "back");
    table->layout();
    EXPECT_EQ(textOf(cells[2].get())->colour, 0xFFFFFFFFu);
    clickAt(rowX, rowY(1));
    EXPECT_EQ(table->selectedRow, 1);
}

TEST_F(ScrollTableTest, CellTextsAreCutAtTheColumnWidth)
{
    CRefPtr<JScrollTable> table = list();
    const std::string text = "Pilots of the squadron and their scores";
    table->setCellText(0, 0, text);
    table->setCellText(0, 1, text);
    const auto& cells = table->getCells();
    const std::string shown = textOf(cells[0].get())->text;
    ASSERT_LT(shown.size(), text.size());
    EXPECT_EQ(text.compare(0, shown.size(), shown), 0);
    // The prefix fits in 100 pixels, one more character would not.
    Brak::UI::CTextMeasurer measurer(*textOf(cells[0].get()));
    const auto width = [&](std::size_t n) {
        long sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            SIZE size{};
            GetTextExtentPoint32A(measurer.getDC(), &text[i], 1, &size);
            sum += size.cx;
        }
        return sum;
    };
    EXPECT_LE(width(shown.size()), 100);
    EXPECT_GT(width(shown.size() + 1), 100);
    // Column 1 has no width: the whole text; the full texts are kept.
    EXPECT_EQ(textOf(cells[1].get())->text, text);
    EXPECT_EQ(table->getCellText(0, 0), text);
}

TEST_F(ScrollTableTest, ScrollToSelectedShowsItSecondToLast)
{
    CRefPtr<JScrollTable> table = list();
    fill(*table, 30);
    table->setSelected(20);
    table->scrollToSelected();
    EXPECT_EQ(table->getFirstRow(), 17);
    // The rows group stays; its first slot shows row 17, the fourth the selection.
    EXPECT_FLOAT_EQ(translationY(*table->getRowsGroup()), 0.0f);
    EXPECT_EQ(textOf(table->getCells()[0].get())->text, "Row 17");
    EXPECT_EQ(textOf(table->getCells()[3 * 2].get())->text, "Row 20");
    EXPECT_EQ(textOf(table->getCells()[3 * 2].get())->colour, 0xFFFFFF00u);
    table->setSelected(29);
    table->scrollToSelected();
    EXPECT_EQ(table->getFirstRow(), 25);
    table->setSelected(0);
    table->scrollToSelected();
    EXPECT_EQ(table->getFirstRow(), 0);
}

TEST_F(ScrollTableTest, ScrollingShowsTheWindowInTheSlotsAndMakesNoTextImage)
{
    CRefPtr<JScrollTable> table = list();
    fill(*table, 12);
    const auto& cells = table->getCells();
    ASSERT_EQ(cells.size(), 10u);
    std::vector<Brak::JPictureSheetImage*> images;
    std::vector<float> places;
    for (const auto& cell : cells) {
        images.push_back(cell->getImage().get());
        places.push_back(translationY(*cell));
    }
    for (const int delta : {-3, -4, 2}) {
        at(rowX, rowY(0));
        input.wheel(delta).frame();
        const int first = table->getFirstRow();
        ASSERT_EQ(cells.size(), 10u);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_TRUE(cells[i]->isVisible()) << i;
            EXPECT_EQ(cells[i]->getImage().get(), images[i]) << i;
            EXPECT_FLOAT_EQ(translationY(*cells[i]), places[i]) << i;
        }
        for (int slot = 0; slot < 5; ++slot)
            EXPECT_EQ(textOf(cells[std::size_t(slot * 2)].get())->text, "Row " + std::to_string(first + slot)) << slot;
        EXPECT_FLOAT_EQ(translationY(*table->getRowsGroup()), 0.0f);
    }
}

TEST_F(ScrollTableTest, ALongTableHoldsNodesForTheVisibleRowsOnly)
{
    CRefPtr<JScrollTable> table = list();
    const std::size_t children = table->getRowsGroup()->getChildCount();
    fill(*table, 5000);
    EXPECT_EQ(table->getRowCount(), 5000);
    EXPECT_EQ(table->getCells().size(), 10u);
    EXPECT_EQ(table->getRowsGroup()->getChildCount(), children);
    // The last page: every slot shows its row, texts kept whole.
    table->setSelected(4999);
    table->scrollToSelected();
    EXPECT_EQ(table->getFirstRow(), 4995);
    for (int slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(textOf(table->getCells()[std::size_t(slot * 2)].get())->text, "Row " + std::to_string(4995 + slot));
        EXPECT_EQ(textOf(table->getCells()[std::size_t(slot * 2 + 1)].get())->text, "x");
    }
    EXPECT_EQ(textOf(table->getCells()[4 * 2].get())->colour, 0xFFFFFF00u);
    EXPECT_EQ(table->getCellText(4998, 0), "Row 4998");
    // A cell given its own node shows it in place of the slot's while its
    // row is in the window.
    const CRefPtr<Brak::JPictureSheet> picture = new Brak::JPictureSheet(nullptr);
    table->setCellNode(4997, 1, *picture);
    ASSERT_EQ(table->getRowsGroup()->getChildCount(), children + 1);
    JNode* own = table->getRowsGroup()->getChild(children);
    EXPECT_TRUE(own->isVisible());
    EXPECT_FALSE(table->getCells()[2 * 2 + 1]->isVisible());
    EXPECT_FLOAT_EQ(translationY(*own), translationY(*table->getCells()[2 * 2 + 1]));
    table->setSelected(0);
    table->scrollToSelected();
    EXPECT_FALSE(own->isVisible());
    EXPECT_TRUE(table->getCells()[2 * 2 + 1]->isVisible());
}

TEST_F(ScrollTableTest, RowsGrowByWholeRowsBelowTheSamples)
{
    CRefPtr<JScrollTable> table = list();
    EXPECT_EQ(table->getCells().size(), 10u); // the visible rows exist from the start
    EXPECT_EQ(table->ensureCell(7, 1), 15);
    EXPECT_EQ(table->getCells().size(), 10u); // and stay the only nodes
    EXPECT_EQ(table->getRowCount(), 8);
    const auto& cells = table->getCells();
    for (int r = 2; r < 5; ++r)
        for (int c = 0; c < 2; ++c) {
            EXPECT_FLOAT_EQ(translationY(*cells[std::size_t(r * 2 + c)]) - translationY(*cells[std::size_t(c)]),
                            20.0f * float(r));
            EXPECT_EQ(textOf(cells[std::size_t(r * 2 + c)].get())->text, "");
        }
    // Every cell draws its own image.
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = i + 1; j < cells.size(); ++j)
            EXPECT_NE(cells[i]->getImage().get(), cells[j]->getImage().get());
    EXPECT_THROW(table->ensureCell(0, 2), std::out_of_range);
    EXPECT_THROW(table->ensureCell(-1, 0), std::out_of_range);
    // A shown row button's mask is all ones, so no row reads as clickable.
    EXPECT_FALSE(table->isRowClickable(0));
    EXPECT_FALSE(table->isRowClickable(3));
}

TEST_F(ScrollTableTest, CellModeSelectsRowAndColumn)
{
    loadWidgets();
    CRefPtr<JScrollTable> grid = widget<JScrollTable>("grid");
    EXPECT_FALSE(grid->isLineMode());
    ASSERT_EQ(grid->getCellButtons().size(), 6u);
    for (int r = 0; r < 4; ++r) {
        grid->setCellText(r, 0, "Name " + std::to_string(r));
        grid->setCellText(r, 1, "Score");
    }
    grid->layout();
    input.frame();
    clickAt(170, 160 + 20 * 2);
    EXPECT_EQ(grid->selectedRow, 2);
    EXPECT_EQ(grid->selectedColumn, 1);
    clickAt(70, 160 + 20 * 1);
    EXPECT_EQ(grid->selectedRow, 1);
    EXPECT_EQ(grid->selectedColumn, 0);

    // Column 1 is a picture in row 0 and a text in row 1: only text cells
    // take colours and texts, and its normal colour is the selected one.
    const auto& cells = grid->getCells();
    EXPECT_EQ(textOf(cells[0].get())->colour, 0xFF00FFFFu);    // row 0, normal
    EXPECT_EQ(textOf(cells[2].get())->colour, 0xFFFF00FFu);    // row 1, selected
    EXPECT_EQ(textOf(cells[3].get())->colour, 0xFFFF8000u);    // row 1, selected
    EXPECT_EQ(textOf(cells[1].get()), nullptr);                 // row 0: a picture
    EXPECT_EQ(textOf(cells[5].get()), nullptr);                 // row 2: its clone
    grid->setSelected(0);
    EXPECT_EQ(textOf(cells[3].get())->colour, 0xFFFF8000u);
    EXPECT_EQ(textOf(cells[3].get())->text, "Score");
    EXPECT_EQ(grid->getCellText(2, 1), "Score");

    // The wheel over any cell of a row scrolls.
    at(170, 160);
    input.wheel(-1).frame();
    EXPECT_EQ(grid->getFirstRow(), 1);
}

TEST_F(ScrollTableTest, AColumnGroupShiftsClonesOfItsFirstColumn)
{
    loadWidgets();
    CRefPtr<JScrollTable> tabs = widget<JScrollTable>("tabs");
    ASSERT_EQ(tabs->getColumns(), 3);
    const auto& cells = tabs->getCells();
    ASSERT_EQ(cells.size(), 6u);
    for (int r = 0; r < 2; ++r) {
        const JNode& first = *cells[std::size_t(r * 3)];
        for (int c = 1; c < 3; ++c) {
            EXPECT_FLOAT_EQ(translationX(*cells[std::size_t(r * 3 + c)]) - translationX(first), 120.0f * float(c));
            EXPECT_FLOAT_EQ(translationY(*cells[std::size_t(r * 3 + c)]), translationY(first));
        }
    }
    tabs->setCellText(0, 2, "third");
    EXPECT_EQ(textOf(cells[2].get())->text, "third");
    EXPECT_EQ(textOf(cells[0].get())->text, "");
}

TEST_F(ScrollTableTest, TwoDimensionalGroupsAndRowOffsets)
{
    loadText("psd \"widgets.psd\"\n"
             "scrollTable tabs { columns 9 { count 2 3 shift 50 30 } rowOffset 25 visibleRows 3 }");
    CRefPtr<JScrollTable> tabs = widget<JScrollTable>("tabs");
    ASSERT_EQ(tabs->getColumns(), 6);
    const auto& cells = tabs->getCells();
    const JNode& first = *cells[0];
    // Entry k of a 2 x 3 group sits at ((k mod 2) x 50, (k / 2) x 30).
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(translationX(*cells[std::size_t(k)]) - translationX(first), 50.0f * float(k % 2)) << k;
        EXPECT_FLOAT_EQ(translationY(*cells[std::size_t(k)]) - translationY(first), 30.0f * float(k / 2)) << k;
    }
    // The third slot, a clone of the first, lies two row offsets down, its
    // group's entries shifted as in the first; scrolled, it shows row 4.
    tabs->setCellText(4, 0, "row 4");
    tabs->setSelected(4);
    tabs->scrollToSelected();
    EXPECT_EQ(tabs->getFirstRow(), 2);
    EXPECT_EQ(textOf(cells[12].get())->text, "row 4");
    EXPECT_FLOAT_EQ(translationY(*cells[12]) - translationY(first), 50.0f);
    EXPECT_FLOAT_EQ(translationY(*cells[17]) - translationY(first), 50.0f + 60.0f);
}

} // namespace
} // namespace widgettest
