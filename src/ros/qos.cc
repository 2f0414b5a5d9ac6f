/*
 * Translates the ROS QoS settings into a Cyclone DDS QoS object that deletes itself through its
 * unique_ptr.
 */
#include "ros/qos.h"

namespace ros::detail {

DdsQos ToDds(const QoS& qos) {
  DdsQos q(dds_create_qos());
  if (qos.history == QoS::History::kKeepLast) {
    // A depth below 1, such as 0 or -5, is raised to 1, so keep-last always keeps at least one
    // sample.
    dds_qset_history(q.get(), DDS_HISTORY_KEEP_LAST, qos.depth < 1 ? 1 : qos.depth);
  } else {
    dds_qset_history(q.get(), DDS_HISTORY_KEEP_ALL, DDS_LENGTH_UNLIMITED);
  }
  dds_qset_reliability(
      q.get(),
      qos.reliability == QoS::Reliability::kReliable ? DDS_RELIABILITY_RELIABLE : DDS_RELIABILITY_BEST_EFFORT,
      DDS_MSECS(100));
  dds_qset_durability(q.get(), qos.durability == QoS::Durability::kVolatile ? DDS_DURABILITY_VOLATILE
                                                                            : DDS_DURABILITY_TRANSIENT_LOCAL);
  const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
  dds_qset_data_representation(q.get(), 1, &xcdr1);
  return q;
}

}  // namespace ros::detail
