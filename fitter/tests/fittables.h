// fittables.h: the fixture of the fitter's tests on tables built in the
// test: a fitter state on a REF16-like device held in memory, with nets,
// sums and the cell table made by a few calls, and a message log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fitter.h"
#include "support/msgdb.h"
#include "tests/kit/testkit.h"

// A fitter state on a REF16-like device held in memory, with a message log.
class FitTables : public ::testing::Test {
protected:
    ScratchDir dir{"fitter"};
    FitterState fs;

    void SetUp() override
    {
        fs = FitterState{};
        msgchan_reset();
        ASSERT_EQ(open_msgdb(share_file("varnex.msg")), 0);
        ASSERT_TRUE(open_msgchannel(CH_LOG, dir.file("log").c_str(), "w+"));
        fs.vector = CH_LOG;
        DeviceBlock &b = fs.dev.block;
        b.highest_pin = b.package_pins = 20;
        b.macrocells = b.output_pins = 8;
        b.max_pterms = 8;
        b.ctl_pterms = 1;
        b.clock_cells = 8;
        b.clock_pins = 1;
        int16_t signals[8] = {1, -1, -1, 8, -1, 0, 0, 0};
        std::copy(signals, signals + 8, b.control_signals);
        for (int p = 0; p <= 20; ++p)
            b.quadrant[p] = 0;
        b.capability[1] = 0x041C;
        for (int p = 2; p <= 11; ++p)
            b.capability[p] = 0x044E;
        b.capability[10] = 0x0100;
        for (int p = 12; p <= 19; ++p) {
            b.capability[p] = 0x0C4F;
            b.sop[p] = 8;
            b.ctl[p] = 1;
            b.node[p] = static_cast<int16_t>(p - 11);
        }
        b.capability[20] = 0x0080;
        fs.dev.loaded = true;
        for (int p = 0; p <= 20; ++p) {
            fs.dev.work_cap[p] = b.capability[p];
            fs.dev.work_sop[p] = b.sop[p];
        }
        fs.pin_count1 = 21;
        fs.ptab.assign(400, 0);
        static const int16_t head[PTAB_FIXED] = {-1, 1, 0, 1, 0, 2, 0, 5, 0};
        std::copy(head, head + PTAB_FIXED, fs.ptab.begin());
        fs.ptab_length = PTAB_FIXED;
        fs.part = "REF16";
        fs.nets.assign(3, NetRecord{});
        fs.nets[1].name = fs.nets[1].feedback = "Vcc";
        fs.nets[1].kind = KIND_VCC;
        fs.nets[2].name = fs.nets[2].feedback = "GND";
        fs.nets[2].kind = KIND_GND;
        fs.N = 2;
    }
    void TearDown() override
    {
        close_msgchannel(CH_LOG);
        close_msgdb();
    }

    // A sum of products (literals signed); returns its index.
    int sum(const std::vector<std::vector<int>> &products)
    {
        int at = fs.ptab_length;
        int list = at;
        int next = at + static_cast<int>(products.size()) + 1;
        for (const auto &p : products) {
            fs.ptab[list++] = static_cast<int16_t>(next);
            for (int lit : p)
                fs.ptab[next++] = static_cast<int16_t>(lit);
            fs.ptab[next++] = 0;
        }
        fs.ptab[list] = 0;
        fs.ptab_length = next;
        return at;
    }
    // A net of kind `kind` named `name`; returns its number.
    int net(const char *name, const char *kind, int pin = 0)
    {
        NetRecord n;
        n.name = n.feedback = name;
        n.kind = static_cast<int16_t>(cell_kind_of(kind));
        n.pin = static_cast<int16_t>(pin);
        n.equation[SLOT_CLEAR] = n.equation[SLOT_PRESET] = EQ_FALSE;
        fs.nets.push_back(n);
        fs.N = static_cast<int>(fs.nets.size()) - 1;
        return fs.N;
    }
    void set(int n, int slot, int eq, const char *source = "src")
    {
        fs.nets[n].equation[slot] = static_cast<int16_t>(eq);
        fs.nets[n].slot_name[slot] = source;
        fs.nets[n].has_slot_name[slot] = true;
        fs.nets[n].pterms[slot] = static_cast<int16_t>(count_products(fs, eq));
    }
    // The cell table from the nets, as the driver fills it.
    void cells(int free = 0)
    {
        fs.cells.assign(static_cast<size_t>(fs.N) + 1, PinCell{});
        fs.pin_cell.assign(21, 0);
        mark_fan_in(fs);
        fill_cell_table(fs, free);
    }
    std::string log()
    {
        fflush(nullptr);
        return slurp(dir.file("log"));
    }
};
