// A drop-down list that screen readers announce by its name. Qt's own description of a
// drop-down list on Linux gives its current entry as its name, so a list labelled "通道数量"
// was read out as "8" only; this one is named by its accessible name or else its label (the
// QLabel whose buddy it is), with its entry as its value.
#pragma once

#include <QComboBox>

namespace panel {

class NamedComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit NamedComboBox(QWidget* parent);
};

}  // namespace panel
