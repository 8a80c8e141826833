// relaypanel: the operator's controller for the ZM-470 relay board.
#include <curl/curl.h>

#include <QApplication>

#include "panel/form1.h"
#include "panel/termination_signals.h"

int main(int argc, char** argv) {
    // Before any thread starts: the cloud controller's workers use libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    TForm1 form;
    form.show();
    panel::CloseOnTerminationSignals(form);
    return QApplication::exec();
}
