// The base of everything that owns resources a device reset destroys (default-pool textures, surfaces
// and buffers). Each object is listed with the CDeviceStateManager from its construction to its
// destruction; before every reset the manager calls OnLostDevice of each, in construction order, and the
// object releases those resources there. Nothing is rebuilt at reset time: every object re-creates what
// it needs on its next use.
#pragma once

class CDeviceObject {
public:
    CDeviceObject();
    // Listing is tied to the object's address, so device objects are neither copied nor moved.
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;
    virtual ~CDeviceObject();

    // Releases every resource that a device reset destroys.
    virtual void OnLostDevice() = 0;
};
