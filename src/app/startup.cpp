// Placeholder until the start-up unit lands.
namespace app {}
