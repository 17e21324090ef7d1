#include "support/fake_service.h"

namespace tavrin::testing {

void FakeService::start() {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    server_.record(request);
    if (auto fault = faults_.take(request)) {
      if (serve_fault(*fault, server_, response, truncated_body_)) return;
    }
    serve(request, response);
  };
  server_.server().Post(".*", handler);
  server_.server().Get(".*", handler);
  server_.start();
}

void FakeService::send_json(httplib::Response& response, int status, const json::Json& body) {
  response.status = status;
  // The server compresses only the bare "application/json" type.
  response.set_content(json::dump(body), "application/json; charset=utf-8");
}

}  // namespace tavrin::testing
