#include "hnswlib_peer.h"

#include <map>
#include <memory>

#include <hnswlib/hnswlib.h>

namespace corvane_bench {

PeerInnerProduct hnswlib_inner_product(std::size_t dimension) {
  static std::map<std::size_t, std::unique_ptr<hnswlib::InnerProductSpace>> spaces;
  auto& space = spaces[dimension];
  if (!space) space = std::make_unique<hnswlib::InnerProductSpace>(dimension);
  return {space->get_dist_func(), space->get_dist_func_param()};
}

}  // namespace corvane_bench
