/*
 * Each device object joins the state manager's list when constructed and leaves it when destroyed.
 */
#include "Graphics/DeviceObject.h"

#include "Graphics/DeviceStateManager.h"

CDeviceObject::CDeviceObject()
{
    CDeviceStateManager::GetInstance()->AddDeviceObject(this);
}

CDeviceObject::~CDeviceObject()
{
    CDeviceStateManager::GetInstance()->RemoveDeviceObject(this);
}
