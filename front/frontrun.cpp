// frontrun.cpp: the start of a compiler run (see frontrun.h).
#include "front/frontrun.h"

#include "ddb/ddb.h"
#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "platform/files.h"
#include "support/chipfile.h"
#include "support/ctlpins.h"
#include "support/msgchan.h"

void front_reset_run()
{
    ddbResetStore();
    pl_reset_parslib();
    kvl_reset_names();
    // The reporter goes back to the screen channel; the second argument is the full_reset that
    // scan_open also passes, which clears the reporter's counts as well.
    pl_reset_reporter(CH_SCREEN, 1);
    msgchan_reset();
    chp_reset();
    ctlpins_reset();
    forget_input_files();
}
