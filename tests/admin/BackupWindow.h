#pragma once
// The backup window as the tests open it: as the main window does, with
// `work` run once its opening compaction is done; closed afterwards.

#include "GuiFixture.h"
#include "Ut_BackUpRecover.h"

#include <functional>

inline void withBackupWindow(const std::function<void(TFrm_BackUpRecover *)> &work)
{
    QVERIFY(withModal<TFrm_BackUpRecover>([] { (new TFrm_BackUpRecover)->exec(); },
                                          [&](TFrm_BackUpRecover *w) {
                                              QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 20000);
                                              work(w);
                                          }));
}
