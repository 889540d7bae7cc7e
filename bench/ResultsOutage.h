#pragma once
// The engine's results rows through an outage of a PostgreSQL server of
// the benchmark's own: the seconds from the server's return to the first
// new row and the outcomes lost after a 20 s stop, the host loop's
// longest pause while the server is stalled for 30 s or its table locked,
// and one channel's rows while another session locks the other's row.
void RunResultsOutages();
