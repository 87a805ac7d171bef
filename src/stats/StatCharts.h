#pragma once
// Charts of the statistics pages, built from the rows of a page's table:
// bars over months and for lists, a pie for shares, a line per person for
// the weekly follow-ups.  Labels are Chinese; hovering a bar or a slice shows
// its value.

#include "StatQueries.h"

#include <QChart>

class RecordSet;

namespace stats {

// A new chart for `view` over every row of `rows` (loaded in full first).
// Without rows it has no series.
QChart *buildChart(View view, RecordSet *rows);

// How many slices a pie shows before the rest go into "其他".
constexpr int kPieSlices = 8;

} // namespace stats
