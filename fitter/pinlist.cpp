// pinlist.cpp: the pin list that the test-vector tool reads.
#include "fitter/pinlist.h"

#include "fitter/fitter.h"
#include "fitter/pinout.h"

int pin_list_pin(const FitterState &fs, int position)
{
    if (fs.dev.block.drawing == DRAW_PIN_GRID)
        return position <= fs.dev.block.highest_pin ? position : 0;
    return package_pin(fs, position);
}

void write_pin_list(const FitterState &fs, int vector)
{
    const DeviceBlock &b = fs.dev.block;
    fmsg(vector, "%d \n", static_cast<int>(fs.rules.pin_list_word));
    fmsg(vector, "%d \n", static_cast<int>(b.package_pins));
    fmsg(vector, "%d \n", static_cast<int>(fs.rules.preload_count));
    for (int k = 1; k <= b.package_pins; ++k) {
        int p = pin_list_pin(fs, k);
        uint16_t cap = p >= 0 && p <= DEV_MAX_PIN ? b.capability[p] : 0;
        int c = p >= 0 && p < static_cast<int>(fs.pin_cell.size()) ? fs.pin_cell[p] : 0;
        // The supply nets sit on the supply pins; those pins are written by
        // their kind, as on a pin without a cell.
        if (c > NET_GND && c <= fs.N) {
            if (cap & CAP_CLOCK)
                fmsg_text(vector, "@C ");
            if (fs.cells[c].buried)
                fmsg_text(vector, "@NCO\n");
            else
                fmsg(vector, "%s\n", fs.cells[c].name);
        } else if (cap & CAP_MACROCELL) {
            fmsg_text(vector, "@NCO\n");
        } else if (cap & CAP_GND) {
            fmsg_text(vector, "GND\n");
        } else if (cap & CAP_VCC) {
            fmsg_text(vector, "VCC\n");
        } else {
            fmsg_text(vector, "@NCI\n");
        }
    }
}
