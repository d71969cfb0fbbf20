#pragma once
// Plain-text tables for the listing commands: columns padded to their widest cell, an empty
// cell shown as "-", the last column left unpadded.

#include <QStringList>
#include <string>
#include <vector>

std::string FormatTable(const std::vector<QStringList>& rows);
