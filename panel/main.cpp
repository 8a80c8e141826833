// relaypanel: the operator's controller for the ZM-470 relay board.
#include <QApplication>

#include "panel/form1.h"
#include "settings/message_box.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(settings::kApplicationTitle));
    panel::TForm1 form;
    form.show();
    return QApplication::exec();
}
