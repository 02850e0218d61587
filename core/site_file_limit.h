#pragma once

// The largest site file the program reads. The list is held in memory
// several times over while it is read (the text, its lines, the parsed
// rules, the list's rows): bench/bench_site_file_memory.cpp measures what a
// file costs. Larger files are refused where they enter: a download stops
// once it passes this, the working copy and a chosen file are not read.

#include <QString>
#include <QtGlobal>

namespace tarnwick::site_file {

// 8 MiB: about 400,000 rules, far beyond any site's file, and well under
// 1 GB of memory to read.
constexpr qint64 kLargestBytes = 8 * 1024 * 1024;

// "8.0 MB (8,388,608 bytes)"; bytes alone below a megabyte.
QString sizeText(qint64 bytes);

// Why a file of `bytes` is not read: "`what` is N, more than the largest
// file Tarnwick reads, M."; atLeast: "is over N".
QString tooLargeText(const QString &what, qint64 bytes, bool atLeast = false);

}
