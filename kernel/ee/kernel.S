# The kernel services of kernel/kernel.h: each loads its number into $v1
# and traps. Arguments stay where the caller put them ($a0..$a3); the one
# fifth argument (SetupThread's exit function) travels in $t0.

	.set noreorder
	.text

.macro service name, number
	.globl \name
	.type \name, @function
	.ent \name
\name:
	li $v1, \number
	syscall
	jr $ra
	nop
	.end \name
	.size \name, . - \name
.endm

	# SetupThread(gp, stack, stack_size, args, exit_fn): the exit function
	# is also kept for ee_switch_stack, as the return target of the thread.
	.globl SetupThread
	.type SetupThread, @function
	.ent SetupThread
SetupThread:
	lw $t0, 16($sp)
	lui $t1, %hi(ee_thread_return)
	sw $t0, %lo(ee_thread_return)($t1)
	li $v1, 0x3c
	syscall
	jr $ra
	nop
	.end SetupThread
	.size SetupThread, . - SetupThread

	service SetupHeap, 0x3d
	service EndOfHeap, 0x3e
	service FlushCache, 0x64
	service iFlushCache, -0x68
	service ExitThread, 0x23
	service GetThreadId, 0x2f
	service SleepThread, 0x32
	service iWakeupThread, -0x34

	service CreateSema, 0x40
	service DeleteSema, 0x41
	service SignalSema, 0x42
	service iSignalSema, -0x43
	service WaitSema, 0x44

	service AddIntcHandler, 0x10
	service RemoveIntcHandler, 0x11
	service AddDmacHandler, 0x12
	service RemoveDmacHandler, 0x13
	service _EnableIntc, 0x14
	service _DisableIntc, 0x15
	service _EnableDmac, 0x16
	service _DisableDmac, 0x17

	service SetGsCrt, 0x02
	# The 64-bit mask arrives in $a0 (low word) and $a1 (high word).
	service iGsPutIMR, -0x71

	service SifSetDChain, 0x78
	service iSifSetDChain, -0x78
	service SifSetDma, 0x77
	service iSifSetDma, -0x77
	service SifDmaStat, 0x76
	service SifSetReg, 0x79
	service SifGetReg, 0x7a
	service SifStopDma, 0x6b

	.data
	.balign 4
	.globl ee_thread_return
ee_thread_return:
	.word 0
