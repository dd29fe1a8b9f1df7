/*
 * Runs the shared transport contract tests against SimulatorTransport. The rig owns a virtual
 * clock and one camera, and it maps plug and unplug to the camera's own calls. SettleArrivals
 * calls Service so that time-driven camera events happen before the contract checks arrivals.
 */
#include "camera_sim/simulator_transport.h"

#include "testing/fake_services.h"
#include "testing/transport_contract.h"

namespace ostrel {
namespace {

class SimulatorRig : public TransportRig {
 public:
  SimulatorRig() : transport_(clock_) { transport_.AddCamera(); }
  UsbTransport& transport() override { return transport_; }
  SimulatedCamera& camera() override { return transport_.camera(0); }
  SimulatedCamera& AddCamera() override { return transport_.AddCamera(); }
  void Plug(SimulatedCamera& camera) override { camera.Plug(); }
  void Unplug(SimulatedCamera& camera) override { camera.Unplug(); }
  void SettleArrivals() override { transport_.Service(); }

 private:
  // Declared before transport_ so it is constructed first, since transport_ keeps a reference to
  // it.
  testing_support::VirtualClock clock_;
  SimulatorTransport transport_;
};

INSTANTIATE_TEST_SUITE_P(Simulator, TransportContractTest,
                         ::testing::Values(RigMaker{
                             "Simulator", [] { return std::make_unique<SimulatorRig>(); }}),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace ostrel
