#pragma once

#include <QString>

// The service's own bundle folder, `share/zembrix/ZembrixVideoDownloader`, found by walking up from the
// executable's folder (build tree and installation alike); empty when not found.
QString locateServiceBundle(const QString &executableFolder);
