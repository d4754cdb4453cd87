// Tests of the display state in process: zoom keeps the cursor on its
// sample, the window stays inside the samples, the row order and its undo
// ring, and how groups are drawn at each level.
#include "platform/dos_keys.h"
#include "platform/gfx.h"
#include "viewtest.h"
#include "waveview/trazel.h"

#include <memory>

using namespace viewtest;

namespace {

// A loaded viewer of one single signal, one group whose value changes
// every sample, and `samples` rows.
std::unique_ptr<Viewer> loaded(const TempDir &t, long samples)
{
    std::string text = "; position\t1\tA\tS\n; position\t2\tV\tM\t2\n; \n; A V \n; \n; ---------\n";
    for (long i = 0; i < samples; ++i) {
        char row[32];
        std::snprintf(row, sizeof row, "  %c %02lX\n", i % 3 ? 'H' : 'L', i % 256);
        text += row;
    }
    write_all(t.path + "k.hst", text);
    auto v = std::make_unique<Viewer>();
    v->args = {"trazel", t.path + "k.hst"};
    open_history(*v);
    load_history(*v);
    init_variables(*v);
    update_screen(*v);
    return v;
}

TEST(Zoom, KeepsTheCursorOnItsSample)
{
    TempDir t;
    auto v = loaded(t, 20000);
    EXPECT_EQ(v->zoom, 6);
    EXPECT_EQ(sample_x(*v, v->x_offset + 1) - sample_x(*v, v->x_offset), 5);
    for (long start : {0L, 54L, 1000L, 19990L}) {
        for (int pos : {0, 1, 54, 107}) {
            init_variables(*v);
            v->x_offset = std::min(start, v->sim_length - 108);
            v->x_pos = pos;
            for (int step = 0; step < 10; ++step) {
                long before = cursor_sample(*v);
                int level = v->zoom;
                if (step < 4)
                    zoom_in(*v);
                else
                    zoom_out(*v);
                update_screen(*v);
                int per = h_zm[std::max(level, v->zoom)].samples_per_step;
                EXPECT_LE(std::abs(cursor_sample(*v) - before), per + 1)
                    << "start " << start << " pos " << pos << " level " << level << " to " << v->zoom;
                EXPECT_GE(v->x_offset, 0);
                EXPECT_LE(v->x_offset, std::max(0L, v->sim_length - h_zm[v->zoom].samples_per_screen));
            }
        }
    }
}

TEST(Window, MovesByStepsInsideTheSamples)
{
    TempDir t;
    auto v = loaded(t, 500);
    v->x_pos = 108;
    process_key(*v, dos_key::right);
    update_screen(*v);
    EXPECT_EQ(v->x_offset, 1);
    EXPECT_EQ(v->x_pos, 108);
    process_key(*v, dos_key::ctrl_end);
    update_screen(*v);
    EXPECT_EQ(v->x_offset, 500 - 108);
    process_key(*v, dos_key::right);
    update_screen(*v);
    EXPECT_EQ(v->x_offset, 500 - 108);
    process_key(*v, dos_key::ctrl_home);
    update_screen(*v);
    EXPECT_EQ(v->x_offset, 0);
    EXPECT_EQ(cursor_sample(*v), 0);
    // "4" moves the window on, the cursor stays on its sample.
    v->x_pos = 80;
    process_key(*v, '4');
    update_screen(*v);
    EXPECT_EQ(v->x_offset, 50);
    EXPECT_EQ(cursor_sample(*v), 80);
    process_key(*v, '6');
    update_screen(*v);
    EXPECT_EQ(v->x_offset, 0);
    EXPECT_EQ(cursor_sample(*v), 80);
}

TEST(Marker, OffsetCountsFromTheMarker)
{
    TempDir t;
    auto v = loaded(t, 500);
    v->x_pos = 10;
    update_screen(*v);
    process_key(*v, '*');
    update_screen(*v);
    EXPECT_EQ(v->shown.offset, 0);
    process_key(*v, dos_key::right);
    process_key(*v, dos_key::right);
    update_screen(*v);
    EXPECT_EQ(v->shown.offset, 2);
    EXPECT_EQ(v->shown.vector, 12);
    process_key(*v, '*');
    update_screen(*v);
    EXPECT_EQ(v->marker, 12);
}

TEST(Rows, OrderUndoAndLimits)
{
    TempDir t;
    auto v = loaded(t, 50);
    // Rows: blank, A, blank, V.
    ASSERT_EQ(v->num_samples, 4);
    int orders[4][4];
    std::copy(v->indx, v->indx + 4, orders[0]);
    for (int i = 1; i <= 3; ++i) {
        save_order(*v);
        move_row(*v, 1, 3);
        std::copy(v->indx, v->indx + 4, orders[i]);
    }
    undo_order(*v);
    EXPECT_TRUE(std::equal(v->indx, v->indx + 4, orders[2]));
    undo_order(*v);
    undo_order(*v);
    EXPECT_TRUE(std::equal(v->indx, v->indx + 4, orders[0]));

    // Copying at 256 rows does nothing; deleting past the rows in use
    // neither.
    v->num_samples = MAX_ROWS;
    std::fill(v->indx, v->indx + MAX_ROWS, 1);
    copy_row(*v, 10);
    EXPECT_EQ(v->num_samples, MAX_ROWS);
    v->num_samples = 4;
    std::fill(v->indx + 4, v->indx + MAX_ROWS, 0);
    delete_row(*v, 7);
    EXPECT_EQ(v->num_samples, 4);
    for (int i = 0; i < 10; ++i)
        delete_row(*v, 0);
    EXPECT_EQ(v->num_samples, 0);
    for (int i = 0; i < MAX_ROWS; ++i)
        EXPECT_EQ(v->indx[i], 0);
}

// Pixels of the band colour on the screen row of the group in a column.
int band_pixels(int page, int x, int top)
{
    int n = 0;
    for (int y = top + 21; y <= top + 29; ++y)
        n += gfx_pixel(page, x, y) == 6;
    return n;
}

TEST(Groups, EdgesVerticalAtLevel6AndSlopedAt7)
{
    TempDir t;
    auto v = loaded(t, 500);
    int top = 15 * 3; // the group's screen row
    // Level 6: a value a sample, so every change is a vertical line.
    int x = sample_x(*v, 20);
    EXPECT_EQ(band_pixels(v->curr_page, x, top), 9);
    zoom_in(*v);
    update_screen(*v);
    ASSERT_EQ(v->zoom, 7);
    x = sample_x(*v, v->x_offset + 20);
    EXPECT_LT(band_pixels(v->curr_page, x, top), 3);
    EXPECT_EQ(gfx_pixel(v->curr_page, x - 3, top + 22), 6);
    EXPECT_EQ(gfx_pixel(v->curr_page, x + 3, top + 22), 6);
}

TEST(Groups, NineDigitsEndTheProgramWhenDrawn)
{
    TempDir t;
    write_all(t.path + "n.hst", "; position\t1\tB\tM\t9\n; \n; B\n; \n; -------\n  123456789\n");
    auto v = std::make_unique<Viewer>();
    v->args = {"trazel", t.path + "n.hst"};
    open_history(*v);
    load_history(*v);
    init_variables(*v);
    try {
        update_screen(*v);
        ADD_FAILURE() << "drawn";
    } catch (const ViewerExit &e) {
        EXPECT_EQ(e.number, ERR_NIBBLES);
    }
    close_files(*v);
}

TEST(Mouse, DragMovesTheHighlightedRow)
{
    TempDir t;
    std::string hst = make_shifter(t.path);
    // Cursor to CLK at the left edge, press, two rows down, let go.
    std::string script = "key Up Up Up Up Up Up Up Up Up Up Home\npress left\nmouse 0 10\nmouse 0 10\nrelease left\n"
                         "snap " + t.path + "drag.png\n";
    RunResult r = run_trazel(t.path, {"shifter.hst"}, script);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string moves = "key Up Up Up Up Up Up Up Up Up Up Home PgDn PgDn\nsnap " + t.path + "keys.png\n";
    RunResult k = run_trazel(t.path, {"shifter.hst"}, moves);
    ASSERT_EQ(k.status, 0);
    Picture a, b;
    ASSERT_TRUE(read_png(t.path + "drag.png", a) && read_png(t.path + "keys.png", b));
    EXPECT_EQ(differing(a, b), 0);
}

} // namespace
