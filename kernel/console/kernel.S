# The kernel services of kernel/kernel.h, one stub per line of
# kernel/services.def: each loads its number into $v1 and traps. Arguments
# stay where the caller put them ($a0..$a3); the one fifth argument
# (SetupThread's exit function) travels in $t0. A 64-bit argument
# (iGsPutIMR's mask) arrives in $a0 (low word) and $a1 (high word).

	.set noreorder
	.text

.macro service name, number
	.globl \name
	.type \name, @function
	.ent \name
\name:
	# SetupThread(gp, stack, stack_size, args, exit_fn): the exit function
	# is also kept for ee_switch_stack, as the return target of the thread.
	.ifc \name, SetupThread
	lw $t0, 16($sp)
	lui $t1, %hi(ee_thread_return)
	sw $t0, %lo(ee_thread_return)($t1)
	.endif
	li $v1, \number
	syscall
	jr $ra
	nop
	.end \name
	.size \name, . - \name
.endm

	# Each service of the list, under its name and number.
#define SERVICE(number, name, ...) service name, number
#include "kernel/services.def"
#undef SERVICE

	.data
	.balign 4
	.globl ee_thread_return
ee_thread_return:
	.word 0
