#include "serve/cell_report.hpp"

#include <exception>
#include <thread>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "report/run.hpp"
#include "report/json_report.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"

namespace zelk {

CellReport cell_report(const CellRequest& request) {
    CellReport out;
    std::exception_ptr failure;
    // A fresh thread for every report: the run's records (current orbit,
    // search state, caches) are per thread and start clean, as in a new
    // process.
    std::thread worker([&] {
        try {
            trace_quiet_thread();
            QuietErrors quiet;
            platform::ReportCapture capture;
            RunOptions options;
            options.inputs = request.inputs;
            options.file = "cell.dat";
            options.type = request.type;
            RunResult result;
            run_zelk(options, &result);
            out.report = capture.text();
            out.json = json_document(result);
        } catch (const InputError& e) {
            failure = std::make_exception_ptr(RequestError(400, e.what()));
        } catch (const Fatal& e) {
            // Without the printer control character the library's messages start with.
            std::string_view m = e.message();
            if (!m.empty() && (m[0] == '0' || m[0] == ' ')) m.remove_prefix(1);
            failure = std::make_exception_ptr(RequestError(422, std::string(trim(m))));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
    return out;
}

}  // namespace zelk
