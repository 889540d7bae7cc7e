/*
 * Lists the outcome statuses and builds this run's station value, which is null while no identity
 * is set.
 */
#include "engine/RowsInWork.h"

const QStringList RowsInWork::RowOutcomes = {QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("LINE_LOST"),
                                             QStringLiteral("AUTO_ABORTED"), QStringLiteral("ABORT")};

QString RowsInWork::RunStation() const
{
    return StationId.isEmpty() ? QString() : StationRunValue(StationId, RunToken);
}
