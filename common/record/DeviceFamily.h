#pragma once
// The device families of a project's configuration (the record's
// `MicroType`) that the programmers treat apart: the ARM parts of families
// 9 and 18 identify themselves by a three-byte signature and a JTAG ID,
// take their options from the configuration's flags and load a subset of
// the programming algorithms.
inline bool IsJtagFamily(int family)
{
    return family == 9 || family == 18;
}
